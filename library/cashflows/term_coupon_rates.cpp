#include "cashflows/term_coupon_rates.hpp"

#include <algorithm>
#include <limits>

namespace zadezozad::cashflows {

namespace {

// A reset before the curve's date that the store does not hold (a refusal
// unless projecting past resets is allowed): the index's fixing of the
// curve's date, the earliest one the curve projects. A period that cannot be
// dated leaves the rate not a number, which the value's finite check refuses.
ActiveReal missing_past_fixing(const SharedTermIndex& index, const curves::YieldCurve& curve, Date start, Date end,
                               DayCountFraction day_count) {
    if (index) {
        if (auto fixing = reference_date_fixing(*index, curve)) return *fixing;
    } else if (auto fixing = reference_date_fixing(curve, start, end, day_count)) {
        return *fixing;
    }
    return ActiveReal(std::numeric_limits<double>::quiet_NaN());
}

bool tiles(const ZeroIborSubPeriod& sub, const ZeroIborCoupon& coupon) {
    return sub.projection_start == sub.accrual_start && sub.projection_end == sub.accrual_end &&
           sub.projection_day_count == coupon.day_count;
}

}  // namespace

RateWithCarry rate_with_carry(const IborCoupon& coupon, const curves::YieldCurve* projection,
                              const market::FixingSource* fixings, const std::optional<Carry>& carry) {
    if (projection == nullptr) return {coupon.spread, std::nullopt};
    const Date reference = projection->reference_date();
    if (fixings != nullptr && coupon.fixing_date) {
        if (auto fixed = market::stored_reset(*fixings, coupon.index, *coupon.fixing_date, reference)) {
            return {coupon.gearing * *fixed + coupon.spread, std::nullopt};
        }
    }
    const FixingPeriod period = coupon.fixing_period.value_or(
        FixingPeriod{coupon.accrual_start, coupon.accrual_end, coupon.accrual_day_count()});
    if (coupon.fixing_date && *coupon.fixing_date < reference) {
        const ActiveReal fixing =
            missing_past_fixing(coupon.term_index, *projection, period.start, period.end, period.day_count);
        return {coupon.gearing * fixing + coupon.spread, std::nullopt};
    }
    const double tau = period.day_count.year_fraction(period.start, period.end);
    ProjectedForward projected = project_forward(*projection, period.start, period.end, tau, carry);
    return {coupon.gearing * projected.forward + coupon.spread, projected.carry};
}

ActiveReal amount(const ZeroFixedRateCoupon& coupon) {
    const double tau = coupon.day_count.year_fraction(coupon.accrual_start, coupon.accrual_end);
    const ActiveReal& r = coupon.fixed_rate;
    switch (coupon.compounding) {
        case time::AccrualCompounding::Simple:
            return coupon.notional * (r * ActiveReal(tau));
        case time::AccrualCompounding::Compounded:
            return coupon.notional * (exp(ActiveReal(tau) * log(ActiveReal(1.0) + r)) - ActiveReal(1.0));
        case time::AccrualCompounding::Continuous:
            break;
    }
    return coupon.notional * (exp(r * ActiveReal(tau)) - ActiveReal(1.0));
}

ActiveReal growth(const ZeroIborCoupon& coupon, const curves::YieldCurve* projection,
                  const market::FixingSource* fixings) {
    if (projection == nullptr) return ActiveReal(1.0);
    const curves::YieldCurve& curve = *projection;
    const Date reference = curve.reference_date();
    // The discount-factor ratio is exact when the periods tile the accrual and
    // every rate is projected; a period that started before the reference date
    // has a reset that is due, and one that reads a stored fixing (the day's
    // own or a materialised one) does not project, so either compounds period
    // by period instead.
    auto closed_form = [&] {
        return curve.discount(std::max(coupon.accrual_start, reference)) /
               curve.discount(std::max(coupon.accrual_end, reference));
    };
    if (coupon.sub_periods.empty()) return closed_form();
    if (coupon.telescopes && coupon.accrual_start >= reference) {
        bool closed = true;
        const bool reads_fixings = fixings != nullptr && coupon.index;
        for (const ZeroIborSubPeriod& sub : coupon.sub_periods) {
            if (!tiles(sub, coupon) ||
                (reads_fixings && (sub.fixing_date < reference ||
                                   market::stored_reset(*fixings, *coupon.index, sub.fixing_date, reference)))) {
                closed = false;
                break;
            }
        }
        if (closed) return closed_form();
    }
    ActiveReal g(1.0);
    for (const ZeroIborSubPeriod& sub : coupon.sub_periods) {
        std::optional<ActiveReal> x;
        if (fixings != nullptr && coupon.index) x = market::stored_reset(*fixings, *coupon.index, sub.fixing_date, reference);
        if (!x && sub.fixing_date < reference && coupon.index) {
            x = missing_past_fixing(coupon.term_index, curve, sub.projection_start, sub.projection_end,
                                    sub.projection_day_count);
        }
        if (!x) {
            const double tau = sub.projection_day_count.year_fraction(sub.projection_start, sub.projection_end);
            x = project_forward(curve, sub.projection_start, sub.projection_end, tau, std::nullopt).forward;
        }
        const ActiveReal rate = coupon.gearing * *x + coupon.spread;
        g = g * (ActiveReal(1.0) + rate * ActiveReal(sub.weight));
    }
    return g;
}

ActiveReal amount(const ZeroIborCoupon& coupon, const curves::YieldCurve* projection,
                  const market::FixingSource* fixings) {
    return coupon.notional * (growth(coupon, projection, fixings) - ActiveReal(1.0));
}

}  // namespace zadezozad::cashflows
