#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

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

// How nearly parallel (the cosine of the angle between them, in size) a
// repeated step must be to the last to be read as following its line.
inline constexpr double kCrawlAlignment = 0.99;
// The largest ratio, in size, of a crawl worth summing: one shrinking more
// slowly than this is not converging in any sense a search can use.
inline constexpr double kLongestCrawl = 0.99;
// The largest growth, in size, of a crawl that swings out about its point and
// is still summed: a step that overshoots by more than its whole way is ruled
// by the residuals' curvature, not the linear model its line comes from.
inline constexpr double kWidestSwing = 2.0;
// How far two ratios of a crawl may differ, as a fraction of 1 - c (the
// crawl's sum scales as 1 / (1 - c)), and still be read as one steady ratio:
// a sum taken from them misses the crawl's remainder by no more than that
// fraction of it.
inline constexpr double kSteadyCrawl = 0.02;

// The ratio c with which a repeated step follows the last along its line,
// where it does: `step` within kCrawlAlignment of parallel to `previous`,
// c = step.previous / previous.previous with |c| below kLongestCrawl, or c
// between -kWidestSwing and -1 / kLongestCrawl. A
// search converging linearly (Gauss-Newton where the residuals' own curvature
// is not small against the rows' squares) repeats its step along the slowest
// direction, shrunk by a steady ratio, which may well be more than a half, and
// reversed where the ratio is negative; where that curvature exceeds the
// rows' squares each step overshoots the point by more than the last, and
// the ratio falls below -1: the steps swing out along the line, while the
// point they swing about is still where their sum puts it, 1 / (1 - c) of a
// step on. The noise of function values points anywhere. None where the
// steps hold NaN or `previous` is zero.
std::optional<double> crawl_ratio(std::span<const double> previous, std::span<const double> step);

// Whether two ratios of a crawl, one step apart, are one steady ratio.
bool steady_crawl(double before, double now);

// `step` with the rest of its crawl along `previous`'s line summed into it:
// where step = c previous + q (q across the line), the steps still to come
// along the line are c^2 previous, c^3 previous, ..., which sum to
// c^2 / (1 - c) previous; q is left to the search.
std::vector<double> crawl_sum(std::span<const double> previous, std::span<const double> step, double c);

}  // namespace zadezozad::maths
