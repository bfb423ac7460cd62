#pragma once

// What the least-squares loop and the check of its optimum share: the scales
// their steps are read against, the helpers both read steps with, and the
// inputs every walk of either is given. Private to the two sources.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/panic.hpp"
#include "curves/calibration_core/least_squares.hpp"
#include "maths/settled_step.hpp"

namespace zadezozad::curves::least_squares_detail {

// Whether every log discount factor gives a discount factor double holds as
// a normal number.
inline bool placeable(std::span<const double> log_dfs) {
    const double lowest = std::log(std::numeric_limits<double>::min());
    const double highest = std::log(std::numeric_limits<double>::max());
    return std::all_of(log_dfs.begin(), log_dfs.end(), [&](double x) { return x >= lowest && x <= highest; });
}

// The pillar a parameter of the slots stands for: every parameter is one.
inline Date pillar_of(std::span<const CurveSlot> slots, std::size_t parameter) {
    const std::optional<Date> pillar = parameter_pillar(slots, parameter);
    if (!pillar) panic("least squares: an unknown that is no pillar of the slots");
    return *pillar;
}

// The pillar whose discount factor `step` moves most, each move read as the
// discount factor's relative one, |exp(step) - 1| (compared by its log, so a
// move past double's range is still ordered).
inline Date moved_most(std::span<const CurveSlot> slots, std::span<const double> step) {
    std::size_t most = 0;
    double largest = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < step.size(); ++j) {
        const double x = step[j];
        const double move = std::isnan(x) ? std::numeric_limits<double>::infinity()
                            : x > 0.0     ? x + std::log1p(-std::exp(-x))
                                          : std::log(-std::expm1(x));
        if (move > largest) {
            largest = move;
            most = j;
        }
    }
    return pillar_of(slots, most);
}

inline constexpr double kDampingCap = 1e16;
inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Units of round-off in |r|^2 within which a step's fall cannot be seen.
inline constexpr double kGainUlps = 16.0;
// Units of round-off (of max(|p|, 1)) a repeated Gauss-Newton step may keep
// moving a parameter by, without halving, and count as the solve's noise:
// about 1e-11, a discount factor's eleventh digit.
inline constexpr double kSolveNoiseUlps = 4.5e4;
// Units of round-off (of max(|p|, 1)) within which a Gauss-Newton step moves
// every parameter for the rows to be read again at the new residuals, not
// recorded again: about 1e-9, where the rows change by a part in 1e9 and the
// next step by that part of itself.
inline constexpr double kChordUlps = 4.5e6;
// Settle steps in a row that neither halve nor reach beyond the residual
// norm's round-off before a fit counts as settled at round-off.
inline constexpr int kWanderingSteps = 6;
// The longest move of a log discount factor one Gauss-Newton step may take:
// a discount factor scaled by e.
inline constexpr double kLongestStep = 1.0;
// The part of a check's budget, at its end, over which the pace of its steps is
// read: a quarter.
inline constexpr std::uint64_t kPaceWindows = 4;
// Halvings of a Gauss-Newton step tried before the damped step: a step that
// must shrink further is the damping's to shape.
inline constexpr int kShortenings = 4;
// Steps in a row, each cut to kLongestStep, after which a Gauss-Newton step
// that has grown every time reads an optimum receding as it is approached.
inline constexpr int kRecedingSteps = 3;
// How a damped step's damping moves between tries, and the least it starts at.
inline constexpr double kDampingUp = 10.0;
inline constexpr double kDampingDown = 0.1;
inline constexpr double kLeastDamping = 1e-12;

// The largest move of a step.
inline double longest_move(std::span<const double> step) {
    double longest = 0.0;
    for (double x : step) longest = std::fmax(longest, std::fabs(x));
    return longest;
}
inline double norm2(std::span<const double> v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum);
}

// A step shortened, where it must be, to move no log discount factor by more
// than kLongestStep: far from the optimum (a layer starting flat) a direction
// the quotes barely read can ask for a move of hundreds, which the linear
// model does not describe and from which the search would not come back.
inline std::vector<double> within_reach(std::vector<double> step, double furthest = kLongestStep) {
    const double longest = longest_move(step);
    if (longest > furthest) {
        for (double& x : step) x *= furthest / longest;
    }
    return step;
}

// The factor by which a run's steps shrink each step, from the logarithms
// of their longest moves in order: the medians of the two halves, so that
// steps swinging about their line, or one stray step, do not read as a trend.
inline double shrink_per_step(std::vector<double> logs) {
    const std::size_t half = logs.size() / 2;
    if (half == 0) return 1.0;
    const auto median = [](std::span<double> part) {
        const auto mid = part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2);
        std::nth_element(part.begin(), mid, part.end());
        return *mid;
    };
    const std::span<double> all(logs);
    const double first = median(all.first(half));
    const double last = median(all.last(half));
    return std::exp((last - first) / static_cast<double>(logs.size() - half));
}

// The targets of rows whose values are `values`: each negated.
inline std::vector<double> negated(std::span<const double> values) {
    std::vector<double> minus(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) minus[i] = -values[i];
    return minus;
}

// The pace of a run's steps, read over a window of a quarter of its budget as
// the budget's end reads its last window (shrink_per_step). A step that has
// not shrunk across the first window is a crawl whose end no budget reaches:
// the runs that reach their optimum shrink their step from the start, or
// cross a valley and then shrink it, and both read as shrinking. Read there,
// such a run costs a quarter of the budget rather than the whole of it.
class StepPace {
public:
    explicit StepPace(std::uint64_t budget) : window_(std::max<std::uint64_t>(budget / kPaceWindows, 1)) {}
    void record(double longest) { logs_.push_back(std::log(longest)); }
    // Whether the window just recorded is the first and read no shrinking step.
    bool stalled_from_start() const { return first_window_above(maths::kLongestCrawl); }
    // Whether that window read a step that grew: no series of such steps
    // sums to a point, however slowly they crawl.
    bool growing_from_start() const { return first_window_above(1.0); }
    // Whether exactly `steps` steps are recorded and they read a step that grew.
    bool growing_over_first(std::uint64_t steps) const { return first_steps_above(steps, 1.0); }
    // Whether neither the last window nor its later half read a shrinking
    // step: a run that reached a valley and shrinks its step along it reads
    // as shrinking over that later half, however its step rose before.
    bool stalled_lately() const {
        if (logs_.size() <= window_ || window_ < static_cast<std::uint64_t>(kWanderingSteps)) return false;
        const auto end = logs_.end();
        const std::vector<double> last(end - static_cast<std::ptrdiff_t>(window_ + 1), end);
        const std::vector<double> later(end - static_cast<std::ptrdiff_t>((window_ + 1) / 2), end);
        return shrink_per_step(last) >= maths::kLongestCrawl && shrink_per_step(later) >= maths::kLongestCrawl;
    }

private:
    // Whether the window just recorded is the first and its step shrank by no
    // more than `factor` a step.
    bool first_window_above(double factor) const {
        return window_ >= static_cast<std::uint64_t>(kWanderingSteps) && first_steps_above(window_ + 1, factor);
    }
    // Whether exactly `steps` steps are recorded and their step shrank by no
    // more than `factor` a step.
    bool first_steps_above(std::uint64_t steps, double factor) const {
        return logs_.size() == steps && shrink_per_step(logs_) >= factor;
    }
    std::uint64_t window_;
    std::vector<double> logs_;
};

// Whether `step` keeps to the line of `previous`, the same way on: within
// the alignment a crawl is read by.
inline bool follows_line(std::span<const double> previous, std::span<const double> step) {
    double along = 0.0;
    double before = 0.0;
    double now = 0.0;
    for (std::size_t j = 0; j < step.size(); ++j) {
        along += previous[j] * step[j];
        before += previous[j] * previous[j];
        now += step[j] * step[j];
    }
    return along > 0.0 && along >= maths::kCrawlAlignment * std::sqrt(before * now);
}

// -g . step: the fall of |r|^2 / 2 the linear model gives a step; for the
// Gauss-Newton step, |J step|^2.
inline double model_gain(std::span<const double> gradient, std::span<const double> step) {
    double gain = 0.0;
    for (std::size_t j = 0; j < step.size(); ++j) gain -= gradient[j] * step[j];
    return gain;
}

}  // namespace zadezozad::curves::least_squares_detail

namespace zadezozad::curves {

// What a walk of the loop or of the check is given: its settings, the terms
// it fits, and where the rows at its answer are handed on.
struct JointSolve::WalkInputs {
    const LmSettings& settings;
    const LeastSquaresTerms& terms;
    std::vector<std::vector<double>>* rows_at_solution;
    WalkInputs(const LmSettings& s, const LeastSquaresTerms& t, std::vector<std::vector<double>>* rows)
        : settings(s), terms(t), rows_at_solution(rows) {}
};

}  // namespace zadezozad::curves
