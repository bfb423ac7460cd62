#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cashflows/overnight_leg.hpp"
#include "instruments/rates/instrument_error.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "market/pricing_inputs.hpp"
#include "statics/indices/any_index.hpp"
#include "statics/indices/ibor_index.hpp"

namespace zadezozad::instruments {

// A position in a short-rate future, marked against its traded price and
// never discounted: variation margin settles daily. A receiver is long.
//
// Once its period has started the contract is valued on the rate it will
// settle on: an overnight-index contract compounds the published prints of
// the elapsed days and the forward over the rest, exactly as an overnight
// coupon over the same window accrues, and a term-index contract takes its
// index's fixing once the fixing date is today or past. A past print missing
// (and allowed to be projected) is never taken at nothing: an overnight day
// projects as the coupon projects it, a term fixing as the index's fixing on
// the curve's reference date.
class RateFuture {
public:
    // Numbers must be finite.
    static std::expected<RateFuture, InstrumentError> create(std::string currency, std::string index_name,
                                                             double contracts, double contract_notional,
                                                             double contract_accrual, double traded_price,
                                                             Date start, Date end, SwapSide side,
                                                             time::DayCountFraction day_count);

    std::string currency;
    std::string index_name;  // the projection key
    std::optional<std::string> id;
    std::optional<std::string> collateral;
    double contracts = 0.0;
    double contract_notional = 0.0;
    double contract_accrual = 0.0;
    double traded_price = 0.0;
    double convexity_adjustment = 0.0;
    Date start;
    Date end;
    SwapSide side = SwapSide::Receiver;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
    // What the contract settles on: one compounded coupon over the window on
    // an overnight index, the fixing of a term index, or (an index the
    // library does not hold) nothing but the forward over the window.
    std::variant<std::monostate, cashflows::OvernightLeg, indices::IborIndex> settles_on;

    // The same contract settling on `index`'s published rates; an index that
    // is neither an overnight nor a term rate leaves it on the forward.
    std::expected<RateFuture, InstrumentError> settling_on(const indices::AnyIndex& index) const;

    std::string name() const;
    // Money per 1.00 of price on one contract.
    double price_point_value() const { return contract_notional * contract_accrual * 0.01; }
    double notional() const { return contracts * contract_notional; }
    // Money per 0.01 of price on the whole position, unsigned.
    double basis_point_value() const { return contracts * price_point_value() * 0.01; }

    // The same position with another (finite) convexity adjustment.
    std::expected<RateFuture, InstrumentError> with_convexity_adjustment(double adjustment) const;

    // The forward over the window plus the convexity adjustment; 0 without a
    // curve or for an empty window. A curve alone holds no published rates,
    // so a contract that settles on one dated before the curve's reference
    // date (started_before) is refused: the rate with fixings below prices it.
    std::expected<ActiveReal, InstrumentError> rate_with(const curves::YieldCurve* curve) const;
    std::expected<ActiveReal, InstrumentError> price_with(const curves::YieldCurve* curve) const;
    // s x contracts x price point value x (price - traded price).
    std::expected<ActiveReal, InstrumentError> npv_with(const curves::YieldCurve* curve) const;
    // Why a valuation on `reference`'s curves alone cannot price the
    // contract: it reads a published rate dated before `reference` (an
    // overnight contract started before it, a term one fixed before it, any
    // other whose window started before it). None when the forward is its rate.
    std::optional<InstrumentError> started_before(Date reference) const;

    // The term index's fixing date: the start less the fixing lag on the
    // index's fixing calendar. None for any other contract.
    std::optional<Date> fixing_date() const;
    // Whether a valuation dated `reference` reads published rates: an
    // overnight contract from its start on, a term one from its fixing date.
    bool reads_prints(Date reference) const;
    // The rate the contract settles on as far as `curve`'s reference date
    // knows it: the forward for a period still ahead, else the published
    // prints (a due one missing from `fixings` is projected, and a recording
    // source notes the miss), plus the convexity adjustment unless the rate
    // is wholly known (a term fixing read, an ended window all printed).
    // Refused for a started contract on an index the library does not hold,
    // whose prints it can neither read nor project.
    std::expected<ActiveReal, InstrumentError> rate_with(const curves::YieldCurve* curve,
                                                         const market::FixingSource& fixings) const;
    // The resets a valuation on `as_of` reads: the elapsed observation days
    // of an overnight contract whose rates `read` takes, a term contract's
    // fixing date once it is due.
    std::vector<Date> fixings_read(Date as_of, indices::RatesRead read = indices::RatesRead::Due) const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    // Project off the discount curve when the context resolves no projection curve.
    std::expected<ActiveReal, market::PricingError> rate_with(const market::PricingInputs& inputs) const;
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;

private:
    // The term index's fixing on `curve`'s reference date, projected: what a
    // due fixing missing from the store is taken at.
    std::expected<ActiveReal, InstrumentError> projected_fixing(const indices::IborIndex& index,
                                                                const curves::YieldCurve& curve) const;
    // The forward over the window plus the adjustment, whatever the curve's date.
    ActiveReal forward_rate(const curves::YieldCurve& curve) const;
    ActiveReal margin_value(ActiveReal price) const;
};

}  // namespace zadezozad::instruments
