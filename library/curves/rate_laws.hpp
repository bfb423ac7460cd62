#pragma once

#include "core/active_real.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

class YieldCurve;

// The rate laws of every derived curve: continuously compounded, with time
// as whole days from the curve's reference date over 365, whatever time
// measure the curve uses inside its own discount factor.

// -ln DF(d) / t; a passive 0 on or before the reference date (DF not asked).
ActiveReal zero_rate_from_discount(const YieldCurve& curve, Date date);
// (ln DF(s) - ln DF(e)) / (t_e - t_s); a passive 0 for an empty or reversed interval.
ActiveReal forward_rate_from_discount(const YieldCurve& curve, Date start, Date end);

// Whole days from `reference` to `date` over 365 (negative before it).
inline double days_over_365(Date reference, Date date) { return static_cast<double>(date - reference) / 365.0; }

}  // namespace zadezozad::curves
