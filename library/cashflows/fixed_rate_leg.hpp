#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "cashflows/cashflow_detail.hpp"
#include "cashflows/cashflow_items.hpp"
#include "cashflows/date_lag.hpp"
#include "cashflows/discount_memo.hpp"
#include "cashflows/leg_error.hpp"
#include "cashflows/period_schedules.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"
#include "statics/time/frequency.hpp"

namespace zadezozad::cashflows {

// What makes year fractions period-aware: ACT/ACT.ICMA measures against a
// regular coupon period, 30E/360.ISDA needs the termination date.
struct FixedPeriodContext {
    time::Frequency frequency = time::Frequency::Annual;
    Date termination;
};

// A fixed leg compiled once into flat per-period lists, so that valuing it is
// a single pass. It has no side: values are positive for a positive notional
// and rate.
class FixedRateLeg {
public:
    static std::expected<FixedRateLeg, LegError> create(std::vector<Date> schedule, DayCountFraction day_count,
                                                        double notional, double fixed_rate);

    // Inputs as supplied; a builder sets them and calls `recompile` (or the
    // narrower `recompile_taus` and `resolve_pay_dates`).
    std::vector<Date> schedule;
    NotionalSchedule notional;
    RateSchedule fixed_rate;
    DayCountFraction day_count = DayCountFraction::Act360;
    std::optional<DateLag> payment_lag;
    std::optional<ExDivLag> ex_div_lag;
    std::optional<FixedPeriodContext> period_context;
    std::optional<std::uint16_t> step_days;

    std::expected<void, LegError> recompile();
    void recompile_taus();
    std::expected<void, LegError> resolve_pay_dates();
    // The leg with one notional per period (cross-currency resets).
    std::expected<FixedRateLeg, LegError> with_notionals(std::vector<ActiveReal> notionals) &&;

    const std::vector<ActiveReal>& notionals() const { return notionals_; }
    const std::vector<ActiveReal>& rates() const { return rates_; }
    const std::vector<double>& taus() const { return taus_; }
    const std::vector<Date>& pay_dates() const { return pay_dates_; }
    // The periods every compiled list covers. Inputs edited without a
    // recompile never make a valuation read past a list.
    std::size_t period_count() const;

    // Every period's (notional x rate) x tau on its pay date.
    std::vector<Cashflow> cashflows() const;
    std::vector<AnyCashflow> items() const;
    std::vector<CashflowDetail> cashflow_details(const curves::YieldCurve* discount) const;

    // The value of the periods paid strictly after the curve's reference date.
    // Unrecorded, factors `memo` holds for `discount` are taken from it.
    ActiveReal npv(const curves::YieldCurve& discount, DiscountMemo* memo = nullptr) const;
    // The leg interface every leg shares; a fixed leg reads neither projection nor fixings.
    ActiveReal npv(const curves::YieldCurve& discount, const curves::YieldCurve*, const market::FixingSource*) const {
        return npv(discount);
    }
    // One basis point of the annuity of the periods not yet paid.
    ActiveReal bpv(const curves::YieldCurve& discount) const;

private:
    FixedRateLeg() = default;

    std::vector<ActiveReal> notionals_;
    std::vector<ActiveReal> rates_;
    std::vector<double> taus_;
    std::vector<Date> pay_dates_;
};

}  // namespace zadezozad::cashflows
