#pragma once

#include <span>
#include <vector>

#include "core/active_real.hpp"
#include "instruments/rates/swaps/swaption_underlying.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::instruments {

// One zero-coupon bond of the discount curve in the payer swap entered on
// exercise, per unit of the underlying's notional.
struct ExerciseBond {
    Date maturity;
    ActiveReal weight;
};

// The payer swap entered at `exercise` struck at `strike`, per unit
// notional, as weights on the discount curve's bonds maturing on or after
// `exercise`, in date order, one weight a date: −strike × accrual on the pay
// date of every fixed period ending after `exercise`, and for every floating coupon starting on
// or after it +n at its start, −n at its end (n its share of the notional)
// and its basis spread at its pay date; a fixed coupon is its amount at its
// pay date alone. On a contiguous floating schedule the interior weights
// cancel to the par floater 1 − P(exercise, maturity).
std::vector<ExerciseBond> exercise_bonds(const SwaptionUnderlying& underlying,
                                         std::span<const FloatCouponBasis> basis, Date exercise, double strike);

}  // namespace zadezozad::instruments
