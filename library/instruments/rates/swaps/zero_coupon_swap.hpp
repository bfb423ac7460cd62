#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "statics/time/accrual_compounding.hpp"
#include "cashflows/zero_coupon_legs.hpp"
#include "instruments/rates/instrument_error.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "market/pricing_inputs.hpp"

namespace zadezozad::instruments {

// One compounded fixed amount against one compounded term-rate amount, both
// paid at the end of the term. Struck at par when no rate is given: the par
// rate is then solved on the curves of each call, in closed form.
class ZeroCouponSwap {
public:
    // `schedule` gives the compounding periods of the floating side; the term
    // runs from its first to its last date. Numbers must be finite.
    static std::expected<ZeroCouponSwap, InstrumentError> create(
        std::optional<double> fixed_rate, indices::IborIndex index, std::vector<Date> schedule, double notional,
        SwapSide side, time::AccrualCompounding compounding, time::DayCountFraction fixed_day_count,
        time::DayCountFraction float_day_count, std::string currency);

    std::optional<double> fixed_rate;
    std::string currency;
    indices::IborIndex index;
    std::optional<std::string> id;
    std::optional<std::string> collateral;

    const cashflows::ZeroFixedLeg& fixed_leg() const { return fixed_; }
    const cashflows::ZeroIborLeg& floating_leg() const { return float_; }
    double notional() const { return notional_; }
    Date start() const { return start_; }
    Date end() const { return end_; }
    Date pay_date() const { return fixed_.pay_date(); }
    SwapSide side() const { return side_; }
    time::AccrualCompounding compounding() const { return compounding_; }
    time::DayCountFraction day_count() const { return day_count_; }
    const std::string& projection_key() const { return index.fixing_key; }
    std::string name() const;

    // s x (V - g(K) x N x DF(pay)); nothing once paid on or before the
    // curve's reference date.
    std::expected<ActiveReal, InstrumentError> npv_with(const curves::YieldCurve& discount,
                                                        const curves::YieldCurve* projection = nullptr,
                                                        const market::FixingSource* fixings = nullptr) const;
    // The rate whose growth equals V / (N x DF(pay)); refused once paid, and
    // when a compounded growth would not be positive.
    std::expected<ActiveReal, InstrumentError> par_rate_with(const curves::YieldCurve& discount,
                                                             const curves::YieldCurve* projection = nullptr,
                                                             const market::FixingSource* fixings = nullptr) const;
    // The two signed terminal amounts, floating first, the floating one projected.
    std::expected<std::vector<cashflows::Cashflow>, InstrumentError> cashflows(
        const curves::YieldCurve& discount, const curves::YieldCurve* projection = nullptr,
        const market::FixingSource* fixings = nullptr) const;

    // The reset of every compounding period, the dates the floating side reads
    // its fixings on: each period's start moved back by the index's fixing lag.
    std::vector<Date> float_fixing_dates() const;

    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;

private:
    ZeroCouponSwap(cashflows::ZeroFixedLeg fixed, cashflows::ZeroIborLeg floating)
        : fixed_(std::move(fixed)), float_(std::move(floating)) {}

    ActiveReal growth(const ActiveReal& rate) const;

    cashflows::ZeroFixedLeg fixed_;
    cashflows::ZeroIborLeg float_;
    double notional_ = 0.0;
    Date start_;
    Date end_;
    SwapSide side_ = SwapSide::Payer;
    time::AccrualCompounding compounding_ = time::AccrualCompounding::Compounded;
    time::DayCountFraction day_count_ = time::DayCountFraction::Act360;
};

}  // namespace zadezozad::instruments
