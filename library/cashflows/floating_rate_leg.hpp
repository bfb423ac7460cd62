#pragma once

#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "cashflows/cashflow_items.hpp"
#include "cashflows/date_lag.hpp"
#include "cashflows/leg_error.hpp"
#include "cashflows/leg_valuation.hpp"
#include "cashflows/period_schedules.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"
#include "statics/indices/ibor_index.hpp"

namespace zadezozad::cashflows {

// One resolved period of a floating leg, dated by a caller's fixing convention.
struct ResolvedPeriod {
    double year_fraction = 0.0;
    std::optional<Date> ex_date;
    Date pay_date;
    Date accrual_start;
    Date accrual_end;
    Date fixing_date;
};

// Per period, the index's growth over the period less one where it is
// already known; unset entries (and periods past the end) are projected.
using KnownAccruals = std::span<const std::optional<ActiveReal>>;

// A generic floating leg compiled into flat per-period lists. Every coupon is
// projected from discount-factor ratios over its accrual period, from the
// projection curve's reference date for a period under way; the leg has no
// side and reads no fixings.
class FloatingRateLeg {
public:
    static std::expected<FloatingRateLeg, LegError> create(std::vector<Date> schedule, DayCountFraction day_count,
                                                           double notional);

    std::vector<Date> schedule;
    NotionalSchedule notional;
    GearingSchedule gearing = GearingSchedule::constant(1.0);
    SpreadSchedule spread = SpreadSchedule::constant(0.0);
    std::optional<indices::IborIndex> index;  // supplies the fixing dates
    DayCountFraction day_count = DayCountFraction::Act360;
    std::optional<DateLag> payment_lag;
    std::optional<ExDivLag> ex_div_lag;

    std::expected<void, LegError> recompile();
    std::expected<void, LegError> resolve_pay_dates();
    std::expected<FloatingRateLeg, LegError> with_notionals(std::vector<ActiveReal> notionals) &&;

    const std::vector<ActiveReal>& notionals() const { return notionals_; }
    const std::vector<ActiveReal>& gearings() const { return gearings_; }
    const std::vector<ActiveReal>& spreads() const { return spreads_; }
    const std::vector<double>& taus() const { return taus_; }
    const std::vector<Date>& pay_dates() const { return pay_dates_; }
    const std::vector<Date>& fixing_dates() const { return fixing_dates_; }
    // The periods every compiled list covers. Inputs edited without a
    // recompile never make a valuation read past a list.
    std::size_t period_count() const;

    // The value of the periods paid strictly after the discount curve's
    // reference date, projected on `projection` (the discount curve when none).
    ActiveReal npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection) const;
    // The leg interface every leg shares; every coupon is projected, no fixing is read.
    ActiveReal npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                   const market::FixingSource*) const {
        return npv(discount, projection);
    }
    // The same with the caller's notionals, one per period (mark-to-market
    // resetting notionals); another length is refused. `known` as for
    // npv_with_known_accruals.
    std::expected<ActiveReal, LegError> npv_with_notional_override(const curves::YieldCurve& discount,
                                                                   const curves::YieldCurve* projection,
                                                                   std::span<const ActiveReal> notionals,
                                                                   KnownAccruals known = {}) const;
    // The value with the index accrual of some periods known (a coupon under
    // way on published fixings): entry i, when set, replaces period i's
    // projected DF(s) / DF(e) - 1.
    ActiveReal npv_with_known_accruals(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                                       KnownAccruals known) const;
    // Σ tau x notional x DF(pay date) over the periods not yet paid.
    ActiveReal annuity(const curves::YieldCurve& discount) const;
    // One basis point of the annuity.
    ActiveReal bpv(const curves::YieldCurve& discount) const;
    std::vector<AnyCashflow> items() const;
    // The periods dated by `spec`, and the first period's notional.
    std::expected<std::pair<std::vector<ResolvedPeriod>, double>, LegError> resolve(const FixingSpec& spec) const;
    // The coupons of the periods paid after `paid_after`, a realised index
    // fixing used where given (entry k for period k); a period under way or
    // later projects on `curve`.
    std::vector<Cashflow> cashflows_frn(const curves::YieldCurve& curve,
                                        std::span<const std::optional<ActiveReal>> realized, double gearing,
                                        double margin, Date paid_after) const;

private:
    FloatingRateLeg() = default;
    ActiveReal value(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                     std::span<const ActiveReal> notionals, KnownAccruals known = {}) const;

    std::vector<ActiveReal> notionals_;
    std::vector<ActiveReal> gearings_;
    std::vector<ActiveReal> spreads_;
    std::vector<double> taus_;
    std::vector<Date> pay_dates_;
    std::vector<Date> fixing_dates_;
};

}  // namespace zadezozad::cashflows
