#pragma once

#include <span>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::analytics {

// Σ weights[k] x discount(first + k days) of `curve`, recorded on the
// thread's active tape as one statement: for a log-linear piecewise curve
// (no split, no continued tail) over its pillars' log discount factors, the
// derivatives taken by hand; for any other curve over the discount factor of
// each day with a non-zero weight, recorded through the curve. What a pass
// holding d value / d factor for thousands of days of one curve records,
// instead of a recorded factor per day.
ActiveReal weighted_discounts(const curves::YieldCurve& curve, Date first, std::span<const double> weights);

}  // namespace zadezozad::analytics
