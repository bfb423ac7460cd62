#pragma once

#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "curves/interpolation.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

// The step schemes: the value is held between grid points and jumps at them.
constexpr bool is_step_scheme(Interpolation scheme) {
    return scheme == Interpolation::ForwardFlat || scheme == Interpolation::BackwardFlat;
}

// The days a curve interpolated over dated knots is read at as a daily sample
// would read it, ascending and each once: the knots, and under a step scheme
// each jump's day and the day before it. Forward-flat jumps on reaching a
// knot; backward-flat on leaving the first knot and on reaching each later
// one but the last. Between two of these days the interpolated value is one
// step, so whatever is log-linear in it stays log-linear in whole days.
// Each piece is a run of knots under its own scheme (a split curve has two,
// sharing the boundary knot).
std::vector<Date> step_day_nodes(std::initializer_list<std::pair<std::span<const Date>, Interpolation>> pieces);
inline std::vector<Date> step_day_nodes(std::span<const Date> knots, Interpolation scheme) {
    return step_day_nodes({{knots, scheme}});
}

}  // namespace zadezozad::curves
