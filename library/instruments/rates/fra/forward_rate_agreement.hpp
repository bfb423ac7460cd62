#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "instruments/rates/instrument_error.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "market/pricing_inputs.hpp"
#include "statics/indices/ibor_index.hpp"

namespace zadezozad::instruments {

// A forward-rate agreement: cash-settled at the start of its period against
// one term-index fixing. A payer pays the contract rate and receives the
// index. Without a projection curve the forward is zero. A reset before the
// curve's date that the store lacks (refused unless projecting past resets
// is allowed) is the index's fixing of the curve's date.
class ForwardRateAgreement {
public:
    // The index gives the currency, the fixing key, its family name, the
    // fixing calendar and lag. Numbers must be finite.
    static std::expected<ForwardRateAgreement, InstrumentError> create(const indices::IborIndex& index,
                                                                       double notional, double fixed_rate,
                                                                       Date start, Date end, SwapSide side,
                                                                       time::DayCountFraction day_count);

    std::string currency;
    std::string index_name;    // the fixing key: fixings and the projection curve
    std::string index_family;  // the index's own name, carried for display
    calendars::CalendarHandle fixing_calendar;
    std::uint16_t fixing_lag = 0;
    indices::IborIndex index;  // the index whose fixing it settles against
    std::optional<std::string> id;
    std::optional<std::string> collateral;
    double notional = 0.0;
    double fixed_rate = 0.0;
    Date start;
    Date end;
    SwapSide side = SwapSide::Payer;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;

    // The reset date: the fixing lag before the start on the fixing calendar.
    Date fixing_date() const;
    // A realised fixing when the reset is past (or stored ahead), else the
    // simple forward over the period; a past reset missing from the store
    // is the index's fixing of the curve's date.
    ActiveReal rate_with(const curves::YieldCurve* projection, const market::FixingSource* fixings) const;
    // tau (R - K) s N / (1 + tau R), paid at the start.
    ActiveReal settlement_with(const curves::YieldCurve* projection, const market::FixingSource* fixings) const;
    // The settlement discounted from the start; nothing once it is paid, at
    // the close of the start date.
    ActiveReal npv_with(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                        const market::FixingSource* fixings) const;

    // Why the value on these inputs is not a finite number, naming the input
    // to correct: the stored fixing, the projection's forward over the period
    // (1 + tau F with no usable reciprocal), or the discount factor at the
    // start. Nothing when the value is finite.
    std::optional<InstrumentError> overflow_refusal(const curves::YieldCurve* discount,
                                                    const curves::YieldCurve* projection,
                                                    const market::FixingSource* fixings) const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    // Projects off the discount curve when the context resolves no projection curve.
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;
};

// The simple forward (DF(max(R, start)) / DF(max(R, end)) - 1) / tau over a
// window, with both ends clamped to the curve's reference date R.
ActiveReal clamped_forward(const curves::YieldCurve& curve, Date start, Date end, double tau);

}  // namespace zadezozad::instruments
