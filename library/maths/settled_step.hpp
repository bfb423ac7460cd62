#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

namespace zadezozad::maths {

// How many units of round-off a step may move a coordinate and still count as
// not moving it: the round-off of the function values the step is computed
// from, carried through the step, reaches a few units of the coordinate's own.
inline constexpr double kSettledUlps = 64.0;

// Whether `step`, taken from `point`, moves no coordinate beyond round-off of
// its own value: |step_j| within `ulps` units of round-off of max(|point_j|, 1).
// The floor stands for a coordinate whose value is near zero (a log discount
// factor near its anchor, a coefficient crossing zero), whose round-off is
// that of the quantities it is added to. A search at a point where a full
// Newton or Gauss-Newton step passes this has nothing left to do, whatever the
// scale of the objective, so a parameter that only a lightly weighted term
// reads is judged on its own and not against the whole objective. A step
// holding NaN never passes. `point` and `step` have the same length.
inline bool moves_none_beyond_roundoff(std::span<const double> point, std::span<const double> step,
                                       double ulps = kSettledUlps) {
    const double unit = ulps * std::numeric_limits<double>::epsilon();
    for (std::size_t j = 0; j < step.size(); ++j) {
        if (!(std::fabs(step[j]) <= unit * std::fmax(std::fabs(point[j]), 1.0))) return false;
    }
    return true;
}

// Whether a step repeated from where `previous` landed has stopped moving
// anything: each coordinate either moves within round-off of its own value
// (as above) or by no less than half its previous step. A Newton step that
// still has somewhere to go shrinks at least that fast near its point;
// one that does not is carrying the round-off of the function values (a
// term solved by iteration, an objective far larger than a light term),
// which no further step removes. `previous` has the length of `step`.
inline bool moves_only_by_noise(std::span<const double> point, std::span<const double> previous,
                                std::span<const double> step, double ulps = kSettledUlps) {
    const double unit = ulps * std::numeric_limits<double>::epsilon();
    for (std::size_t j = 0; j < step.size(); ++j) {
        const double size = std::fabs(step[j]);
        if (!(size <= unit * std::fmax(std::fabs(point[j]), 1.0) || size >= 0.5 * std::fabs(previous[j]))) return false;
    }
    return true;
}

}  // namespace zadezozad::maths
