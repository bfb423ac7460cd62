#include "instruments/rates/swaps/swaption_exercise.hpp"

#include <algorithm>

namespace zadezozad::instruments {

std::vector<ExerciseBond> exercise_bonds(const SwaptionUnderlying& underlying,
                                         std::span<const FloatCouponBasis> basis, Date exercise, double strike) {
    std::vector<ExerciseBond> bonds;
    const auto add = [&](Date maturity, const ActiveReal& weight) { bonds.push_back({maturity, weight}); };
    // The par floater's terms come first, so that on a shared date they cancel
    // exactly before a fixed or basis term joins them.
    const double notional = underlying.notional();
    for (const FloatCouponBasis& coupon : basis) {
        if (coupon.start < exercise || coupon.fixed) continue;
        const double share = coupon.notional / notional;
        add(coupon.start, ActiveReal(share));
        add(coupon.end, ActiveReal(-share));
    }
    // Fixed coupons pay on their pay dates, which a payment lag puts after
    // the accrual ends; the leg is held at a unit rate.
    const cashflows::FixedRateLeg& fixed = underlying.fixed_leg();
    for (std::size_t m = 0; m < fixed.period_count(); ++m) {
        if (fixed.schedule[m + 1] <= exercise) continue;
        const double per_rate = fixed.notionals()[m].value() * fixed.rates()[m].value() * fixed.taus()[m];
        add(fixed.pay_dates()[m], ActiveReal(-strike * per_rate / notional));
    }
    for (const FloatCouponBasis& coupon : basis) {
        if (coupon.start < exercise) continue;
        if (coupon.spread.value() != 0.0 || coupon.spread.has_slot()) add(coupon.pay, coupon.spread / notional);
    }
    // One weight a date; the stable sort keeps a date's terms in the order
    // added, and weights that cancel exactly are dropped.
    std::stable_sort(bonds.begin(), bonds.end(),
                     [](const ExerciseBond& x, const ExerciseBond& y) { return x.maturity < y.maturity; });
    std::vector<ExerciseBond> merged;
    for (ExerciseBond& bond : bonds) {
        if (!merged.empty() && merged.back().maturity == bond.maturity) {
            merged.back().weight = merged.back().weight + bond.weight;
        } else {
            merged.push_back(std::move(bond));
        }
    }
    std::erase_if(merged, [](const ExerciseBond& b) { return b.weight.value() == 0.0 && !b.weight.has_slot(); });
    return merged;
}

}  // namespace zadezozad::instruments
