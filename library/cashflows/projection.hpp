#pragma once

#include <optional>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::cashflows {

// A projection end date and the projection curve's discount factor there,
// offered to the next coupon of a leg: abutting periods then ask the curve
// once per boundary.
struct Carry {
    Date date;
    ActiveReal factor;
};

struct RateWithCarry {
    ActiveReal rate;
    std::optional<Carry> carry;  // present only when the rate was projected
};

// The curve's discount factor at `date`, taken from the carry when it is
// dated there.
ActiveReal discount_or_carry(const curves::YieldCurve& curve, Date date, const std::optional<Carry>& carry);

struct ProjectedForward {
    ActiveReal forward;
    Carry carry;
};

// The simple forward (DF(s) / DF(e) - 1) / tau over [start, end], with both
// ends clamped to the curve's reference date: a period under way projects
// from the reference date, one wholly in the past (a reset whose fixing is
// missing) projects 0. `tau` is the unclamped period's year fraction; the
// forward is 0 when it is not positive.
ProjectedForward project_forward(const curves::YieldCurve& curve, Date start, Date end, double tau,
                                 const std::optional<Carry>& carry);

}  // namespace zadezozad::cashflows
