#pragma once

#include <optional>
#include <span>
#include <vector>

#include "curves/interpolation.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::curves {

// A bound on how far from zero a scheme's log discount factor reaches over
// each segment of its grid, read from the ordinates (log discount factors,
// the anchor's first) and, for the spline schemes, their moments alone:
// entry i bounds |log DF(t)| for t in [taus[i], taus[i + 1]]. Infinite where
// no bound is kept (a spline read without its moments), NaN where an
// ordinate is.
std::vector<double> segment_log_df_reach(Interpolation scheme, std::span<const double> taus,
                                         std::span<const double> ordinates, std::span<const double> moments);

// The first day strictly between the curve's first and last dates whose
// discount factor is not a normal double, if any: a scheme between its nodes
// may reach past what its nodes' factors hold. A segment whose reach stays
// far inside double's range is not read day by day.
std::optional<Date> first_day_outside_double(const PiecewiseDiscountCurve& curve);

}  // namespace zadezozad::curves
