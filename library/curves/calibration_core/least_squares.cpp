#include "curves/calibration_core/least_squares.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/panic.hpp"
#include "maths/householder_reduction.hpp"
#include "maths/stacked_least_squares.hpp"
#include "maths/wide_least_squares.hpp"
#include "maths/settled_step.hpp"
#include "curves/calibration_core/distinct_helpers.hpp"
#include "curves/calibration_core/fixed_pillars.hpp"
#include "curves/calibration_core/helper_turns.hpp"
#include "curves/calibration_core/unusable_helper.hpp"
#include "curves/calibration_core/normal_equations.hpp"

namespace zadezozad::curves {

namespace {

// Whether every log discount factor gives a discount factor double holds as
// a normal number.
bool placeable(std::span<const double> log_dfs) {
    const double lowest = std::log(std::numeric_limits<double>::min());
    const double highest = std::log(std::numeric_limits<double>::max());
    return std::all_of(log_dfs.begin(), log_dfs.end(), [&](double x) { return x >= lowest && x <= highest; });
}

// The pillar a parameter of the slots stands for: every parameter is one.
Date pillar_of(std::span<const CurveSlot> slots, std::size_t parameter) {
    const std::optional<Date> pillar = parameter_pillar(slots, parameter);
    if (!pillar) panic("least squares: an unknown that is no pillar of the slots");
    return *pillar;
}

// The pillar whose discount factor `step` moves most, each move read as the
// discount factor's relative one, |exp(step) - 1| (compared by its log, so a
// move past double's range is still ordered).
Date moved_most(std::span<const CurveSlot> slots, std::span<const double> step) {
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

constexpr double kDampingCap = 1e16;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Units of round-off in |r|^2 within which a step's fall cannot be seen.
constexpr double kGainUlps = 16.0;
// The reach |J step| below which a step is lost in the residual norm's
// round-off, relative to the norm v: the fall it could bring, reach^2, within
// kGainUlps units of v^2. The residuals' own round-off adds to it.
const double kNoiseReach = std::sqrt(kGainUlps * kEpsilon);
// Units of round-off (of max(|p|, 1)) a repeated Gauss-Newton step may keep
// moving a parameter by, without halving, and count as the solve's noise:
// about 1e-11, a discount factor's eleventh digit.
constexpr double kSolveNoiseUlps = 4.5e4;
// Units of round-off (of max(|p|, 1)) within which a Gauss-Newton step moves
// every parameter for the rows to be read again at the new residuals, not
// recorded again: about 1e-9, where the rows change by a part in 1e9 and the
// next step by that part of itself.
constexpr double kChordUlps = 4.5e6;
// Units of round-off of a row's target within which the drift of rows read a
// chord of steps back, read as a move of that target, leaves them to be read
// at a point: where one unit moves a settled step by at most kSettledUlps,
// these move it by at most kSolveNoiseUlps, what a step that stops halving
// may keep moving by and still be read as the solve's own noise.
constexpr double kDriftUlps = kSolveNoiseUlps / maths::kSettledUlps;
// Settle steps in a row that neither halve nor reach beyond the residual
// norm's round-off before a fit counts as settled at round-off.
constexpr int kWanderingSteps = 6;
// The moves a swing's ratio is read over: two ratios, one step apart.
constexpr std::size_t kSwingPoints = 3;
// The longest move of a log discount factor one Gauss-Newton step may take:
// a discount factor scaled by e.
constexpr double kLongestStep = 1.0;
// The part of a check's budget, at its end, over which the pace of its steps is
// read: a quarter.
constexpr std::uint64_t kPaceWindows = 4;
// Landings a bent step always takes: the step itself and its corrections.
// Further corrections are taken only while they converge (bent_landing_limit),
// and never more than double has digits: each at least halves the last
// correction's fall, so by then the falls are beyond the norm's resolution.
constexpr int kCorrections = 4;
constexpr int kMostCorrections = std::numeric_limits<double>::digits;
// Halvings of a Gauss-Newton step tried before the damped step: a step that
// must shrink further is the damping's to shape.
constexpr int kShortenings = 4;
// Steps in a row, each cut to kLongestStep, after which a Gauss-Newton step
// that has grown every time reads an optimum receding as it is approached.
constexpr int kRecedingSteps = 3;
// Landings over which a far step followed along a bending valley may double
// and still be read as the valley's bend rather than an optimum receding as
// it is approached: one that grows faster, by more than a quarter each
// landing, compounds its growth without bound.
constexpr int kBendingDoubling = 3;
// The share of the residual norm a landing must lower it by to count as a
// fall, where residuals computed through schedules and solved yields carry
// round-off many units beyond their size: a part in 1e9.
constexpr double kStalledFall = 1e-9;
// Draws of the rows' round-off a step is read against, and how many times the
// largest move they give a step may move a parameter and still be read as
// that round-off.
constexpr int kSpreadDraws = 2;
constexpr double kSpreadTimes = 10.0;
// How a damped step's damping moves between tries, and the least it starts at.
constexpr double kDampingUp = 10.0;
constexpr double kDampingDown = 0.1;
constexpr double kLeastDamping = 1e-12;
// Units of round-off (of max(|p|, 1)), a part in 1e4, beyond which rows whose
// own round-off moves a parameter so far cannot place the optimum.
constexpr double kPlacedUlps = 4.5e11;

// The weighted smoothing rows' largest entry, against the quotes' largest,
// at or below which a smoothing may fail to hold a direction the quotes read
// only below the cut of an equilibrated pivot: that read is at most a part
// in 1e12 of its row, and the smoothing holds it only from a hundred times
// that read up.
constexpr double kUnheldSmoothing = 1e-8;
// Units of round-off of the quotes' largest entry within which an entry is
// read as the remainder of terms that cancel.
constexpr double kCancelledUlps = 64.0;
// The smallest size a pillar's log discount factor is judged against where a
// step's move is read as a share of it.
constexpr double kLightPullFloor = 1e-2;
// The most pillars a refusal solves its last step again for in double-double,
// and the most such steps it follows before the refusal stands.
constexpr std::size_t kWideColumns = 64;
constexpr int kWideSteps = 4;

// Where the landings of a bent step, at the norms `before`, `last` and `now`
// in turn, fall each time by at most half the last fall (a correction whose
// linear model, read at the step's start, converges on the surface it bends
// to), the norm their series sums to: the rest of the falls carried on at the
// last ratio. Infinity where they do not converge so.
double bent_landing_limit(double before, double last, double now) {
    const double fall = last - now;
    const double ratio = fall / (before - last);
    if (!(fall > 0.0 && ratio > 0.0 && ratio <= 0.5)) return std::numeric_limits<double>::infinity();
    return now - fall * ratio / (1.0 - ratio);
}

// The least move unplaced_light_pull reads as a pull on some pillar of `p`:
// a chord of the smallest log discount factor, floored at kLightPullFloor.
double smallest_light_chord(std::span<const double> p) {
    double chord = std::numeric_limits<double>::infinity();
    for (const double x : p) chord = std::fmin(chord, kChordUlps * kEpsilon * std::fmax(std::fabs(x), kLightPullFloor));
    return chord;
}

// Whether every move of `step` (on the columns `only` marks, where given)
// lies within kSpreadTimes its `spread` and one unit of its own value. A
// spread only grows with further draws, and the test with it.
bool within_spread(std::span<const double> p, std::span<const double> step, std::span<const double> spread,
                   std::span<const char> only = {}) {
    const double unit = maths::kSettledUlps * kEpsilon;
    for (std::size_t j = 0; j < step.size(); ++j) {
        if (!only.empty() && !only[j]) continue;
        if (!(std::fabs(step[j]) <= kSpreadTimes * spread[j] + unit * std::fmax(std::fabs(p[j]), 1.0))) return false;
    }
    return true;
}

// `move` less its mean over the columns `level` marks, on those columns: the
// part of it a common shift of them leaves.
void drop_common_shift(std::span<double> move, std::span<const char> level) {
    double sum = 0.0;
    double count = 0.0;
    for (std::size_t j = 0; j < move.size(); ++j) {
        if (!level[j]) continue;
        sum += move[j];
        count += 1.0;
    }
    if (count == 0.0) return;
    const double shift = sum / count;
    for (std::size_t j = 0; j < move.size(); ++j) {
        if (level[j]) move[j] -= shift;
    }
}

// Whether `step` moves each column `level` marks, net of their common shift,
// within kSpreadTimes its `spread` there (the spread of that net move) plus
// one unit of the column's own value.
bool quoted_part_settled(std::span<const double> p, std::vector<double> step, std::span<const char> level,
                         std::span<const double> spread) {
    drop_common_shift(step, level);
    return within_spread(p, step, spread, level);
}

// The largest move of a step.
double longest_move(std::span<const double> step) {
    double longest = 0.0;
    for (double x : step) longest = std::fmax(longest, std::fabs(x));
    return longest;
}
double norm2(std::span<const double> v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum);
}

// The step of the damped normal equations (N + damping I) step = -g of an
// exact fit; none when the damped matrix is not positive definite.
std::optional<std::vector<double>> damped_step(Matrix normal, std::span<const double> gradient, double damping) {
    const std::size_t m = gradient.size();
    for (std::size_t j = 0; j < m; ++j) normal[j][j] += damping;
    std::vector<double> minus_g(m);
    for (std::size_t j = 0; j < m; ++j) minus_g[j] = -gradient[j];
    return solve_spd(normal, minus_g);
}

// A step shortened, where it must be, to move no log discount factor by more
// than kLongestStep: far from the optimum (a layer starting flat) a direction
// the quotes barely read can ask for a move of hundreds, which the linear
// model does not describe and from which the search would not come back.
std::vector<double> within_reach(std::vector<double> step, double furthest = kLongestStep) {
    const double longest = longest_move(step);
    if (longest > furthest) {
        for (double& x : step) x *= furthest / longest;
    }
    return step;
}

// The factor by which a run's steps shrink each step, from the logarithms
// of their longest moves in order: the medians of the two halves, so that
// steps swinging about their line, or one stray step, do not read as a trend.
double shrink_per_step(std::vector<double> logs) {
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
std::vector<double> negated(std::span<const double> values) {
    std::vector<double> minus(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) minus[i] = -values[i];
    return minus;
}

// `rows` with each column `unread` marks left out (set to zero): the pillars
// no quote reads, which only the smoothing places.
std::vector<std::vector<double>> without_unread(std::span<const std::vector<double>> rows,
                                                std::span<const char> unread) {
    std::vector<std::vector<double>> cut(rows.begin(), rows.end());
    for (auto& row : cut) {
        for (std::size_t j = 0; j < row.size() && j < unread.size(); ++j) {
            if (unread[j]) row[j] = 0.0;
        }
    }
    return cut;
}

}  // namespace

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

// How far a run's landings carry it, read at the first fresh Gauss-Newton
// step past each quarter of its budget, where StepPace reads its windows: the
// path its landings took over the later half of the iterations so far,
// carried at that pace over the rest of the budget, against the longest move
// that step still asks for. A run whose damped steps crawl, each landing a
// small share of that move and as many refused, covers less than the move
// itself at that pace: the budget's end does not find it at its optimum, and
// where only whether it reaches it is asked, it is read as not reaching it
// there, not at the budget's end.
class CrawlReach {
public:
    explicit CrawlReach(std::uint64_t budget) : budget_(budget), due_(std::max<std::uint64_t>(budget / kPaceWindows, 1)) {}
    // Reads the point p at iteration k, and whether the run falls short, at
    // its pace, of its Gauss-Newton step from there, which moves some
    // parameter by `longest`.
    bool falls_short(std::uint64_t k, std::span<const double> p, double longest) {
        if (!last_.empty()) path_ += longest_between(last_, p);
        last_.assign(p.begin(), p.end());
        marks_.emplace_back(k, path_);
        if (k < due_) return false;
        due_ += std::max<std::uint64_t>(budget_ / kPaceWindows, 1);
        const std::uint64_t from = k - k / 2;
        const auto mark = std::find_if(marks_.begin(), marks_.end(), [&](const auto& m) { return m.first >= from; });
        const std::uint64_t span = k - mark->first;
        if (span == 0 || k >= budget_) return false;
        const double pace = (path_ - mark->second) / static_cast<double>(span);
        return pace * static_cast<double>(budget_ - k) < longest;
    }

private:
    static double longest_between(std::span<const double> a, std::span<const double> b) {
        double longest = 0.0;
        for (std::size_t j = 0; j < a.size(); ++j) longest = std::fmax(longest, std::fabs(b[j] - a[j]));
        return longest;
    }
    std::uint64_t budget_;
    std::uint64_t due_;
    double path_ = 0.0;
    std::vector<double> last_;
    std::vector<std::pair<std::uint64_t, double>> marks_;
};

// Landings that neither fall nor rise beyond the norm's round-off, each step
// no shorter than half the last that shrank: the steps drift along a floor
// the norm cannot see, and a run of more than kWanderingSteps of them reads
// no optimum the rest of the budget would reach. A landing the norm sees
// rise is a step the linear model misread, which a later one may correct.
class FlatDrift {
public:
    explicit FlatDrift(double v) : lowest_(v) {}
    // Reads the norm v a landing reached, the round-off `unseen` of the
    // norm, and the longest move of the step from there.
    bool drifting(double v, double unseen, double longest) {
        const bool level = std::fabs(v - lowest_) <= unseen;
        lowest_ = std::fmin(lowest_, v);
        const bool shrank = longest < 0.5 * shortest_;
        if (shrank || !level) shortest_ = longest;
        run_ = level && !shrank ? run_ + 1 : 0;
        return run_ > kWanderingSteps;
    }

private:
    double lowest_;
    double shortest_ = std::numeric_limits<double>::infinity();
    int run_ = 0;
};

namespace {

// Whether `step` keeps to the line of `previous`, the same way on: within
// the alignment a crawl is read by.
bool follows_line(std::span<const double> previous, std::span<const double> step) {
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
double model_gain(std::span<const double> gradient, std::span<const double> step) {
    double gain = 0.0;
    for (std::size_t j = 0; j < step.size(); ++j) gain -= gradient[j] * step[j];
    return gain;
}

// Rows at `weight` below `stacked`, each with its target -weight * value.
void stack_weighted(std::span<const std::vector<double>> rows, std::span<const double> values, double weight,
                    std::vector<std::vector<double>>& stacked, std::vector<double>& b) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<double> row = rows[i];
        for (double& x : row) x *= weight;
        stacked.push_back(std::move(row));
        b.push_back(-weight * values[i]);
    }
}

// The squared norms of the linear model of `rows` to targets `b` before and
// after `step`, summed in extended precision.
std::pair<long double, long double> model_squares(std::span<const std::vector<double>> rows,
                                                  std::span<const double> b, std::span<const double> step) {
    long double before = 0.0L;
    long double after = 0.0L;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        long double read = -static_cast<long double>(b[i]);
        for (std::size_t j = 0; j < step.size(); ++j) read += static_cast<long double>(rows[i][j]) * step[j];
        before += static_cast<long double>(b[i]) * b[i];
        after += read * read;
    }
    return {before, after};
}

// Whether two row sets hold the same entries bit for bit: a reduction reads
// the sign of a zero, which == does not tell.
bool same_bits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
    });
}

// The indices `mask` marks, in increasing order.
std::vector<std::size_t> marked(std::span<const char> mask) {
    std::vector<std::size_t> indices;
    for (std::size_t j = 0; j < mask.size(); ++j) {
        if (mask[j]) indices.push_back(j);
    }
    return indices;
}

// The two parameters a row reads, where it reads exactly two.
std::optional<std::pair<std::size_t, std::size_t>> two_read(std::span<const double> row) {
    std::optional<std::size_t> first;
    std::optional<std::size_t> second;
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (row[j] == 0.0) continue;
        if (second) return std::nullopt;
        (first ? second : first) = j;
    }
    if (!second) return std::nullopt;
    return std::pair{*first, *second};
}

// Whether a row reads exactly two parameters by entries exactly opposite:
// their difference alone.
bool reads_difference(std::span<const double> row) {
    const auto pair = two_read(row);
    return pair && row[pair->first] == -row[pair->second];
}

// A quote that reads two pillars only through their difference (a rate
// between two dates of one segment) has entries opposite in exact
// arithmetic; in double their sum keeps a few units of round-off, which,
// times a large residual, pulls the pair's common move as hard as the
// light rows that truly read it. Entries opposite within kCancelledUlps of
// their size are made exactly so; true where any were.
bool oppose_difference_reads(std::span<std::vector<double>> rows) {
    bool opposed = false;
    for (auto& row : rows) {
        const auto pair = two_read(row);
        if (!pair) continue;
        double& a = row[pair->first];
        double& b = row[pair->second];
        const double sum = a + b;
        if (sum == 0.0 || !(std::fabs(sum) <= kCancelledUlps * kEpsilon * std::fmax(std::fabs(a), std::fabs(b)))) {
            continue;
        }
        const double half = 0.5 * (a - b);
        a = half;
        b = -half;
        opposed = true;
    }
    return opposed;
}

// A row reading a difference, drawn with one factor: `noisy`'s first entry's.
void tie_difference(std::vector<double>& noisy, std::span<const double> exact) {
    const auto pair = two_read(exact);
    noisy[pair->second] = -noisy[pair->first];
}

int find_forward_slot(std::span<const CurveSlot> slots, std::string_view index) {
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].role.is_forward_of(index)) return static_cast<int>(s);
    }
    return -1;
}

}  // namespace

JointSolve::JointSolve(std::vector<CurveSlot>& slots, const YieldCurve* fixed_discount,
                       std::span<const SharedHelper> helpers, const SolveContext& context,
                       const std::set<std::string, std::less<>>& self_discounting)
    : slots_(&slots), fixed_discount_(fixed_discount), helpers_(helpers), context_(context) {
    int discount = fixed_discount ? kFixed : kNone;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].role.is_discount()) {
            discount = static_cast<int>(s);
            break;
        }
    }
    routes_.reserve(helpers.size());
    for (const auto& helper : helpers) {
        Route route;
        if (const auto peer = helper->peer_index()) {
            route.peer = find_forward_slot(slots, *peer);
            // Only a self-discounting peer reads the discount curve; any other
            // peer not solved here is looked up among the peer curves.
            if (route.peer == kNone && self_discounting.contains(*peer)) route.peer = discount;
        }
        const CurveRole role = helper->pillar_curve();
        switch (role.kind) {
            case CurveRole::Kind::Discount:
                if (discount == kNone) panic("discount helper requires a discount slot");
                route.discount = discount;
                break;
            case CurveRole::Kind::Forward:
                if (const int own = find_forward_slot(slots, role.name); own != kNone) {
                    route.projection = own;
                    route.discount = discount != kNone ? discount : own;
                } else {
                    if (discount == kNone) panic("a self-discounting index requires the discount slot");
                    route.discount = discount;
                }
                break;
            case CurveRole::Kind::Credit: panic("credit helpers do not route through the rates system");
            case CurveRole::Kind::Repo: panic("repo helpers do not route through the rates system");
            case CurveRole::Kind::SecuritySpread: panic("security-spread helpers do not route through the rates system");
            case CurveRole::Kind::Inflation: panic("inflation helpers do not route through the rates system");
        }
        routes_.push_back(route);
    }
}

const YieldCurve* JointSolve::curve_at(int index, std::span<const PiecewiseDiscountCurve* const> curves) const {
    if (index == kFixed) return fixed_discount_;
    if (index == kNone) return nullptr;
    return curves[static_cast<std::size_t>(index)];
}

template <class F>
auto JointSolve::with_view(std::size_t helper, std::span<const PiecewiseDiscountCurve* const> curves,
                           F&& body) const {
    const Route& route = routes_[helper];
    HelperCurves view;
    view.discount = curve_at(route.discount, curves);
    view.projection = curve_at(route.projection, curves);
    view.peer_projection = curve_at(route.peer, curves);
    view.fixings = context_.fixings;
    view.peers = context_.peers;
    view.fx = context_.fx;
    if (context_.base) {
        // The helper discounts at base x layer; the base is a constant.
        const BaseComposed composed(*context_.base, *view.discount);
        view.discount = &composed;
        return body(*helpers_[helper], view);
    }
    return body(*helpers_[helper], view);
}

std::vector<const PiecewiseDiscountCurve*> JointSolve::slot_curves() const {
    std::vector<const PiecewiseDiscountCurve*> curves;
    curves.reserve(slots_->size());
    for (const auto& slot : *slots_) curves.push_back(&slot.curve);
    return curves;
}

std::vector<PiecewiseDiscountCurve> JointSolve::scratch_copies() const {
    std::vector<PiecewiseDiscountCurve> scratch;
    scratch.reserve(slots_->size());
    for (const auto& slot : *slots_) scratch.push_back(slot.curve);
    return scratch;
}

std::vector<double> JointSolve::augmented_residuals(const LeastSquaresTerms& terms) const {
    const auto curves = slot_curves();
    std::vector<double> r;
    r.reserve(helpers_.size());
    for (std::size_t i = 0; i < helpers_.size(); ++i) {
        r.push_back(with_view(i, curves, [](const RateHelper& h, const HelperCurves& v) {
            return h.residual(v).value();
        }));
    }
    if (terms.weights) {
        const auto& w = *terms.weights;
        for (std::size_t i = 0; i < std::min(r.size(), w.size()); ++i) r[i] = w[i] * r[i];
    }
    if (terms.smoothing) {
        const std::vector<double> smooth = smoothing_values(*slots_, *terms.smoothing);
        r.insert(r.end(), smooth.begin(), smooth.end());
    }
    return r;
}

std::expected<std::pair<std::vector<std::vector<double>>, std::vector<double>>, BootstrapError>
JointSolve::build_jacobian_and_residuals(std::vector<PiecewiseDiscountCurve>& scratch) const {
    const auto& slots = *slots_;
    if (scratch.size() != slots.size()) panic("build_jacobian_and_residuals: one scratch curve per slot");
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const PiecewiseDiscountCurve& source = slots[s].curve;
        if (scratch[s].pillar_count() != source.pillar_count()) panic("build_jacobian_and_residuals: node counts differ");
        for (std::size_t k = 0; k < source.pillar_count(); ++k) {
            scratch[s].set_pillar_log_df(k, source.pillar_log_df(k).passive());
        }
    }
    const auto offsets = slot_offsets(slots);
    const std::size_t m = offsets.total;
    std::vector<const PiecewiseDiscountCurve*> curves;
    curves.reserve(scratch.size());
    for (const auto& c : scratch) curves.push_back(&c);

    // One recording; the tape restarts for every helper, so each reverse
    // sweep walks that helper's statements only. A helper's statements never
    // read another helper's, so the rows are the ones a single shared tape
    // with n sweeps gives, at a fraction of the cost.
    auto built = with_recording_tape([&](Tape& tape) {
        std::vector<std::vector<ActiveReal>> inputs(scratch.size());
        std::vector<std::vector<double>> rows(helpers_.size(), std::vector<double>(m, 0.0));
        std::vector<double> values(helpers_.size());
        for (std::size_t i = 0; i < helpers_.size(); ++i) {
            tape.clear();
            for (std::size_t s = 0; s < scratch.size(); ++s) inputs[s] = scratch[s].register_pillars_as_inputs();
            ActiveReal r = with_view(i, curves, [](const RateHelper& h, const HelperCurves& v) { return h.residual(v); });
            values[i] = r.value();
            seed_and_sweep(tape, r);
            for (std::size_t s = 0; s < inputs.size(); ++s) {
                for (std::size_t k = 0; k < inputs[s].size(); ++k) {
                    rows[i][offsets.offsets[s] + k] = tape.adjoint(inputs[s][k].slot());
                }
            }
        }
        for (auto& c : scratch) {
            for (std::size_t k = 0; k < c.pillar_count(); ++k) c.set_pillar_log_df(k, c.pillar_log_df(k).passive());
        }
        return std::pair{std::move(rows), std::move(values)};
    });
    if (!built) return std::unexpected(BootstrapError::recording(built.error().display()));
    return std::move(*built);
}

std::expected<JointSolve::System, BootstrapError> JointSolve::weighted_system(
    std::vector<PiecewiseDiscountCurve>& scratch, const LeastSquaresTerms& terms) const {
    const std::size_t m = slot_offsets(*slots_).total;
    auto built = build_jacobian_and_residuals(scratch);
    if (!built) return std::unexpected(std::move(built.error()));
    System system{built->first, std::move(built->second), {}, std::move(built->first), {}, {}, {}};
    system.recorded_at = read_parameters(*slots_);
    auto& jac = system.jacobian;
    auto& res = system.residuals;
    if (terms.weights) {
        const auto& w = *terms.weights;
        for (std::size_t i = 0; i < std::min({jac.size(), res.size(), w.size()}); ++i) {
            for (double& entry : jac[i]) entry *= w[i];
            res[i] *= w[i];
        }
    }
    if (terms.smoothing) {
        const double lambda = *terms.smoothing;
        system.smoothing = smoothing_shape();
        system.smoothing_weight = lambda;
        system.smooth_values = smoothing_values(*slots_, 1.0);
        for (const double value : system.smooth_values) res.push_back(lambda * value);
    }
    system.read_gradient(m);
    return system;
}

std::shared_ptr<const JointSolve::SmoothingShape> JointSolve::smoothing_shape() const {
    const auto offsets = slot_offsets(*slots_);
    std::vector<double> taus;
    taus.reserve(offsets.total);
    for (const CurveSlot& slot : *slots_) {
        for (std::size_t k = 0; k < slot.curve.pillar_count(); ++k) {
            taus.push_back(slot.curve.taus()[slot.curve.pillar_node(k)]);
        }
    }
    if (smoothing_shape_ && smoothing_shape_->taus == taus) return smoothing_shape_;
    auto shape = std::make_shared<SmoothingShape>();
    shape->band = smoothing_band(*slots_, offsets.offsets, 1.0);
    shape->rows = smoothing_rows(*slots_, offsets.offsets, offsets.total, 1.0).rows;
    shape->taus = std::move(taus);
    smoothing_shape_ = std::move(shape);
    return smoothing_shape_;
}

std::vector<std::vector<double>> JointSolve::System::with_smoothing_rows() const {
    std::vector<std::vector<double>> rows = jacobian;
    for (std::vector<double> row : smooth_rows()) {
        for (double& entry : row) entry *= smoothing_weight;
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::vector<std::vector<double>>& JointSolve::System::smooth_rows() const {
    static const std::vector<std::vector<double>> none;
    return smoothing ? smoothing->rows : none;
}

std::span<const maths::BandRow> JointSolve::System::smooth_band() const {
    if (!smoothing) return {};
    return smoothing->band;
}

void JointSolve::System::read_gradient(std::size_t m) {
    gradient.assign(m, 0.0);
    const std::size_t quoted = std::min(jacobian.size(), residuals.size());
    for (std::size_t i = 0; i < quoted; ++i) {
        for (std::size_t j = 0; j < m; ++j) gradient[j] += residuals[i] * jacobian[i][j];
    }
    // Each smoothing row's three entries, in the rows' order: its products
    // off the band are zeros, which leave the sums (never -0) as they are
    // while its residual is finite.
    const auto band = smooth_band();
    for (std::size_t i = 0; i < band.size() && quoted + i < residuals.size(); ++i) {
        const double r = residuals[quoted + i];
        if (!std::isfinite(r)) {
            for (std::size_t j = 0; j < m; ++j) gradient[j] += r * (band[i].at(j) * smoothing_weight);
            continue;
        }
        for (std::size_t k = 0; k < 3 && band[i].first + k < m; ++k) {
            gradient[band[i].first + k] += r * (band[i].entries[k] * smoothing_weight);
        }
    }
}

void JointSolve::refresh(System& at, std::span<const double> r, const LeastSquaresTerms& terms) const {
    at.residuals.assign(r.begin(), r.end());
    if (terms.smoothing) at.smooth_values = smoothing_values(*slots_, 1.0);
    at.read_gradient(at.gradient.size());
}

std::vector<double> JointSolve::gauss_newton_step(const System& at, const LeastSquaresTerms& terms,
                                                  std::optional<std::size_t>* unresolved) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    const std::span<const std::vector<double>> rows(at.jacobian.data(), quoted);
    std::vector<double> minus_r = negated(std::span(at.residuals).first(quoted));
    const std::vector<double> minus_s = negated(at.smooth_values);
    step_well_resolved_ = false;
    if (unresolved) {
        return maths::stacked_least_squares(rows, minus_r, at.smooth_rows(), minus_s, terms.smoothing.value_or(0.0), m,
                                            *unresolved, at.smooth_band());
    }
    return maths::stacked_least_squares(rows, minus_r, at.smooth_rows(), minus_s, terms.smoothing.value_or(0.0), m,
                                        step_well_resolved_, at.smooth_band());
}

std::vector<double> JointSolve::damped_gauss_newton_step(const System& at, double lambda,
                                                         const LeastSquaresTerms& terms) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    std::vector<std::vector<double>> rows(at.jacobian.begin(), at.jacobian.begin() + static_cast<std::ptrdiff_t>(quoted));
    std::vector<double> minus_r = negated(std::span(at.residuals).first(quoted));
    const double root = std::sqrt(lambda);
    // Each column's size over the quotes' rows, then the smoothing rows that
    // read it (hypot with a zero leaves the size as it was).
    std::vector<double> sizes(m, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        for (const auto& row : at.jacobian) sizes[j] = std::hypot(sizes[j], row[j]);
    }
    for (const maths::BandRow& row : at.smooth_band()) {
        for (std::size_t k = 0; k < 3 && row.first + k < m; ++k) {
            sizes[row.first + k] = std::hypot(sizes[row.first + k], row.entries[k] * at.smoothing_weight);
        }
    }
    for (std::size_t j = 0; j < m; ++j) {
        const double size = sizes[j];
        std::vector<double> damping(m, 0.0);
        damping[j] = root * (size > 0.0 ? size : 1.0);
        rows.push_back(std::move(damping));
        minus_r.push_back(0.0);
    }
    const std::vector<double> minus_s = negated(at.smooth_values);
    return maths::stacked_least_squares(rows, minus_r, at.smooth_rows(), minus_s, terms.smoothing.value_or(0.0), m,
                                        at.smooth_band());
}

std::vector<double> JointSolve::correction_step(const System& at, std::span<const double> miss,
                                                const LeastSquaresTerms& terms) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), miss.size()});
    const std::span<const std::vector<double>> rows(at.jacobian.data(), quoted);
    std::vector<double> minus_miss(quoted);
    for (std::size_t i = 0; i < quoted; ++i) minus_miss[i] = -miss[i];
    const std::vector<double> held(at.smooth_values.size(), 0.0);
    return maths::stacked_least_squares(rows, minus_miss, at.smooth_rows(), held, terms.smoothing.value_or(0.0), m,
                                        at.smooth_band());
}

std::pair<std::vector<double>, double> JointSolve::land(std::span<const double> trial, std::vector<double>& p,
                                                        double& v, std::vector<double>& r, double ceiling,
                                                        const LeastSquaresTerms& terms) {
    write_parameters(*slots_, trial);
    std::vector<double> landed = augmented_residuals(terms);
    const double u = norm2(landed);
    if (!(u < ceiling)) return {std::move(landed), u};
    p.assign(trial.begin(), trial.end());
    v = u;
    r = std::move(landed);
    return {{}, u};
}

bool JointSolve::corrected_landing(const System& at, std::vector<double> step, std::vector<double>& p, double& v,
                                   std::vector<double>& r, double ceiling, double noise,
                                   const LeastSquaresTerms& terms, double* first, bool while_converging) {
    // Where a light helper or the smoothing fixes a direction along a heavy
    // helper's curved surface, the Gauss-Newton step runs along the surface's
    // tangent and lands off it by its curvature, which the heavy row then
    // reads many decades louder than the gain: no damping helps, since the
    // step must still travel that far. Cancelling the landing's departure
    // from the linear model with the same rows brings it back onto the
    // surface (a second-order correction).
    const std::size_t m = p.size();
    const std::size_t quoted = std::min(helpers_.size(), at.jacobian.size());
    std::vector<double> trial(m);
    std::vector<double> miss(quoted);
    const std::vector<double> aim = step;
    // The norms the last two landings reached.
    double before = std::numeric_limits<double>::infinity();
    double last = std::numeric_limits<double>::infinity();
    for (int round = 0; round < kMostCorrections; ++round) {
        for (std::size_t j = 0; j < m; ++j) trial[j] = p[j] + step[j];
        const auto [landed, u] = land(trial, p, v, r, ceiling, terms);
        if (first && round == 0) *first = u;
        if (landed.empty()) return true;
        // A landing within round-off of the linear model has nothing to bend.
        if (!std::isfinite(u) || !(u > ceiling + noise)) break;
        // A bend the heavy rows' curvature slows, each correction missing by a
        // steady share of the last, is carried on where its series lands below
        // the ceiling: a smoothing that pulls the step far along such a row's
        // surface asks more corrections of it than any fixed count, and the
        // loop's damped steps that follow a bend given up crawl along it.
        if (round + 1 >= kCorrections && !(while_converging && bent_landing_limit(before, last, u) < ceiling)) break;
        before = last;
        last = u;
        for (std::size_t i = 0; i < quoted; ++i) {
            double linear = at.residuals[i];
            for (std::size_t j = 0; j < m; ++j) linear += at.jacobian[i][j] * step[j];
            miss[i] = landed[i] - linear;
        }
        // The step that lands where the linear model put `aim`, given how far
        // the last landing strayed from it.
        const std::vector<double> bend = correction_step(at, miss, terms);
        for (std::size_t j = 0; j < m; ++j) step[j] = aim[j] + bend[j];
    }
    write_parameters(*slots_, p);
    return false;
}

bool JointSolve::shortened_landing(std::span<const double> gradient, std::span<const double> step,
                                   std::vector<double>& p, double& v, std::vector<double>& r, double noise,
                                   const LeastSquaresTerms& terms) {
    // Where the quotes read a direction only faintly, the Gauss-Newton step
    // along it is long and lands beyond the curvature of the rows that read
    // it more loudly; the direction is still one of descent, and a fraction
    // of the step lowers the norm by nearly that fraction of the model's
    // fall, where damping scaled by the faint column would barely shorten it.
    const std::size_t m = p.size();
    std::vector<double> trial(m);
    double t = 1.0;
    for (int halving = 0; halving < kShortenings; ++halving) {
        t *= 0.5;
        // The fall t * |J step|^2 the model promises, against the norm's
        // round-off: below it, no landing can show a gain.
        const double fall = std::sqrt(std::max(t * model_gain(gradient, step), 0.0));
        if (!(fall > kNoiseReach * v + noise)) break;
        for (std::size_t j = 0; j < m; ++j) trial[j] = p[j] + t * step[j];
        if (land(trial, p, v, r, v, terms).first.empty()) return true;
    }
    write_parameters(*slots_, p);
    return false;
}

bool JointSolve::unseen_by_rows(const System& at, std::span<const double> p, std::span<const double> step,
                                std::span<const double> slack, const LeastSquaresTerms& terms) const {
    // A row's round-off: that of its quote, weighted, and of the figure the
    // parameters give it (each entry of J p carries round-off of its size);
    // and a move within kNoiseReach of the row's residual changes its square
    // by no more than the norm's round-off; and a move within what the row
    // last strayed from its linear model (a residual solved by iteration is
    // noisier than its size tells, and shows it by straying).
    const double unit = maths::kSettledUlps * kEpsilon;
    const std::size_t quoted = std::min(at.jacobian.size(), at.residuals.size());
    const auto holds = [&](std::size_t i, double moved, double size) {
        const double strayed = i < slack.size() ? slack[i] : 0.0;
        return std::fabs(moved) <= unit * size + kNoiseReach * std::fabs(at.residuals[i]) + strayed;
    };
    for (std::size_t i = 0; i < quoted; ++i) {
        const auto& row = at.jacobian[i];
        double moved = 0.0;
        double size = std::fabs(at.residuals[i]);
        for (std::size_t j = 0; j < step.size(); ++j) {
            moved += row[j] * step[j];
            size += std::fabs(row[j] * p[j]);
        }
        if (i < helpers_.size()) {
            const double w = terms.weight(i);
            size += std::fabs(w * helpers_[i]->quote().value());
        }
        if (!holds(i, moved, size)) return false;
    }
    const auto band = at.smooth_band();
    if (band.empty()) return true;
    const std::span<const double> pm = p.first(std::min(p.size(), step.size()));
    const bool finite = maths::all_finite(step) && maths::all_finite(pm);
    for (std::size_t i = 0; i < band.size() && quoted + i < at.residuals.size(); ++i) {
        const double moved = band[i].dot(step, at.smoothing_weight, finite);
        const double size = band[i].abs_dot(pm, at.smoothing_weight, finite, std::fabs(at.residuals[quoted + i]));
        if (!holds(quoted + i, moved, size)) return false;
    }
    return true;
}

std::vector<HelperPlaces> JointSolve::helper_places() const {
    const auto place = [](int index) {
        if (index == kNone) return CurvePlace::absent();
        if (index == kFixed) return CurvePlace::constant();
        return CurvePlace::of_slot(static_cast<std::size_t>(index));
    };
    std::vector<HelperPlaces> places;
    places.reserve(routes_.size());
    for (const Route& route : routes_) places.push_back({place(route.discount), place(route.projection), place(route.peer)});
    return places;
}

const QuoteReads& JointSolve::helper_reads() const {
    if (!helper_reads_) helper_reads_ = quote_reads(*slots_, helpers_, helper_places(), context_);
    return *helper_reads_;
}

const QuoteReads& JointSolve::helper_direct_reads() const {
    // Only a monotone-convex segment reads its neighbours through a knot
    // forward; on every other scheme the two readings are one.
    if (!reads_by_bounds()) return helper_reads();
    if (!helper_direct_reads_) {
        helper_direct_reads_ = quote_reads(*slots_, helpers_, helper_places(), context_, OrdinateReads::Direct);
    }
    return *helper_direct_reads_;
}

bool JointSolve::quotes_fix_every_pillar() const {
    if (!quotes_fix_every_pillar_) {
        quotes_fix_every_pillar_ =
            slots_->size() == 1 && curves::quotes_fix_every_pillar(slots_->front(), helpers_, helper_places(), context_);
    }
    return *quotes_fix_every_pillar_;
}

std::optional<BootstrapError> JointSolve::unfixed_pillar(bool smoothed, bool past_any_smoothing) const {
    if (quotes_fix_every_pillar()) return std::nullopt;
    return unfixed_pillar_refusal(*slots_, helper_direct_reads(), smoothed, past_any_smoothing);
}

std::vector<char> JointSolve::pillars_no_quote_reads() const {
    if (quotes_fix_every_pillar()) return std::vector<char>(slot_offsets(*slots_).total, 0);
    std::vector<char> unread(slot_offsets(*slots_).total, 1);
    for (const std::size_t j : helper_reads().rows.entries) unread[j] = 0;
    return unread;
}

bool JointSolve::quotes_fix_what_they_read() const {
    if (!quotes_fix_read_) {
        const QuoteReads& reads = helper_reads();
        const std::size_t m = slot_offsets(*slots_).total;
        // Each pillar no quote reads is held by a row of its own: the
        // smoothing places it, column by column.
        RowPattern held;
        LevelTies levels = reads.levels;
        const std::vector<char> unread = pillars_no_quote_reads();
        for (std::size_t j = 0; j < m; ++j) {
            if (!unread[j]) continue;
            held.entries.push_back(j);
            held.close_row();
            levels.tie(std::span<const std::size_t>(&j, 1), true);
        }
        quotes_fix_read_ = !first_free_column(reads.rows, m, &held) && !levels.first_free();
    }
    return *quotes_fix_read_;
}

bool JointSolve::reads_by_bounds() const {
    return std::any_of(slots_->begin(), slots_->end(), [](const CurveSlot& s) { return s.curve.has_inner_breaks(); });
}

std::optional<BootstrapError> JointSolve::unresolved_at_point(std::span<const std::vector<double>> rows,
                                                              std::span<const double> residuals, bool smoothed) const {
    // Rows or residuals that cannot be read are the loop's to name.
    const auto finite = [](std::span<const double> values) {
        return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
    };
    if (!finite(residuals) || !std::all_of(rows.begin(), rows.end(), finite)) return std::nullopt;
    const auto offsets = slot_offsets(*slots_);
    const std::size_t m = offsets.total;
    const SmoothingRows smoothing = smoothing_rows(*slots_, offsets.offsets, m, 1.0);
    const auto column = maths::first_unresolved_unknown(
        rows, smoothed ? std::span<const std::vector<double>>(smoothing.rows) : std::span<const std::vector<double>>(), m);
    if (!column) return std::nullopt;
    const bool smoothing_fixes = !smoothed && !maths::first_unresolved_unknown(rows, smoothing.rows, m);
    return BootstrapError::unfixed_pillar(pillar_of(*slots_, *column), smoothed, smoothing_fixes);
}

double JointSolve::residual_noise(const LeastSquaresTerms& terms, std::span<const double> r) const {
    // A helper's residual is the difference of two figures in its quote's
    // units, each carrying round-off of its own size: the norm of the
    // weighted residuals cannot be read more finely than those together,
    // however close to zero it falls.
    double sum = 0.0;
    for (std::size_t i = 0; i < std::min(helpers_.size(), r.size()); ++i) {
        const double w = terms.weight(i);
        const double quoted = w * helpers_[i]->quote().value();
        const double size = std::max(std::fabs(quoted), std::fabs(quoted + r[i]));
        if (std::isfinite(size)) sum += size * size;
    }
    return maths::kSettledUlps * kEpsilon * std::sqrt(sum);
}

// What a walk of the loop or of the check is given: its settings, the terms
// it fits, and where the rows at its answer are handed on.
struct JointSolve::WalkInputs {
    const LmSettings& settings;
    const LeastSquaresTerms& terms;
    std::vector<std::vector<double>>* rows_at_solution;
    WalkInputs(const LmSettings& s, const LeastSquaresTerms& t, std::vector<std::vector<double>>* rows)
        : settings(s), terms(t), rows_at_solution(rows) {}
};

// Where run_lm stands on its walk, and what its steps so far have shown.
struct JointSolve::LmWalk : WalkInputs {
    using WalkInputs::WalkInputs;
    std::size_t m = 0;
    std::vector<double> p;
    std::vector<double> r;
    double v = 0.0;
    double stop_norm = 0.0;
    double lambda = 0.0;
    std::vector<PiecewiseDiscountCurve> scratch;
    // How far round-off hides a step: read only by a fit that is not exact.
    double noise = 0.0;
    bool converged = false;
    std::uint64_t k = 0;
    // The last system built and the point it describes.
    std::optional<System> latest;
    std::vector<double> latest_at;
    bool chord = false;
    // Whether `latest` was recorded afresh at p, and whether the last
    // iteration left p where it was.
    bool recorded_here = false;
    bool stalled = false;
    std::optional<std::vector<double>> newton;
    // Whether the loop stopped where its own Gauss-Newton step, read at the
    // very system `latest` describes, moved nothing beyond round-off (a point
    // the settle loop reads as settled by its steps' noise is the check's to
    // read again).
    bool settled_here = false;
    int receding = 0;
    double last_longest = 0.0;
    StepPace pace{0};
    CrawlReach crawl{0};
    // The longest move a Gauss-Newton step of a fit that is not exact may
    // take, the cut steps in a row that landed along the line of the last,
    // and the last step that landed.
    double furthest = kLongestStep;
    int cut_landings = 0;
    std::optional<std::vector<double>> landed_line;
    // Whether this iteration reads the last one's system and Gauss-Newton
    // step again, the norm the Gauss-Newton step landed at, and whether the
    // norm cannot resolve the step tried.
    bool again = false;
    double newton_landed = 0.0;
    bool unseen = false;
    // What run_lm returns, once a stage ends it.
    std::expected<void, BootstrapError> verdict;
};

JointSolve::Turn JointSolve::end_lm(LmWalk& w, BootstrapError refusal) {
    w.verdict = std::unexpected(std::move(refusal));
    return Turn::end;
}

void JointSolve::hand_on(LmWalk& w) {
    // The system is handed to the check only where it describes the very
    // point returned, whether the loop settled there or stopped, so the check
    // carries a stopped point on without recording it again; its rows are
    // handed on only where they were recorded there: the quote Jacobian reads
    // them, and rows a chord of steps before it would move its entries by the
    // condition times that chord.
    last_system_.reset();
    last_settled_ = false;
    last_well_resolved_ = false;
    if (!w.latest || w.latest_at != w.p) return;
    if (w.rows_at_solution && w.latest->recorded_at == w.p) *w.rows_at_solution = std::move(w.latest->unweighted);
    last_system_ = std::move(w.latest);
    last_point_ = w.p;
    last_settled_ = w.converged && w.settled_here;
    last_well_resolved_ = last_settled_ && step_well_resolved_;
}

bool JointSolve::try_lm_step(LmWalk& w, const std::vector<double>& step) {
    // Moves to p + step when that lowers the residual norm, else restores p.
    std::vector<double> trial(w.m);
    for (std::size_t j = 0; j < w.m; ++j) trial[j] = w.p[j] + step[j];
    write_parameters(*slots_, trial);
    std::vector<double> r_trial = augmented_residuals(w.terms);
    const double u = norm2(r_trial);
    if (!(u < w.v)) {
        write_parameters(*slots_, w.p);
        return false;
    }
    w.p = std::move(trial);
    w.v = u;
    w.r = std::move(r_trial);
    w.converged = u < w.stop_norm;
    return true;
}

JointSolve::Turn JointSolve::record_lm_system(LmWalk& w) {
    const LeastSquaresTerms& terms = w.terms;
    // A fit that is not exact whose last iteration moved nothing, from a
    // system recorded afresh at p, has that very system and Gauss-Newton
    // step still: recording them again would give them bit for bit, and
    // only the damping is new.
    w.again = terms.inexact && w.stalled && w.recorded_here && w.latest;
    if (!w.again) {
        // After a Gauss-Newton step too short to change the rows beyond
        // the step's own size, the rows are read again at the new
        // residuals rather than recorded again.
        if (w.latest && terms.inexact && w.chord) {
            refresh(*w.latest, w.r, terms);
            w.recorded_here = false;
        } else {
            auto built = weighted_system(w.scratch, terms);
            if (!built) return end_lm(w, std::move(built.error()));
            w.latest = std::move(*built);
            w.recorded_here = true;
        }
    }
    w.chord = false;
    w.stalled = false;
    w.latest_at = w.p;
    return Turn::on;
}

JointSolve::Turn JointSolve::read_newton_step(LmWalk& w) {
    const LeastSquaresTerms& terms = w.terms;
    System& here = *w.latest;
    // A fit that is not exact stops where no parameter can still move:
    // the Gauss-Newton step from the point moves none beyond round-off.
    if (!w.again) w.newton.reset();
    if (terms.inexact && !w.again) {
        // A direction neither the quotes nor the smoothing fix would stay
        // where the start put it: such a fit is refused at its first step,
        // naming the first pillar that direction moves.
        std::optional<std::size_t> unresolved;
        w.newton = gauss_newton_step(here, terms, terms.refuse_unfixed && w.k == 0 ? &unresolved : nullptr);
        if (unresolved) {
            if (auto unfixed = unfixed_pillar(terms.smoothing.value_or(0.0) > 0.0, false)) {
                write_parameters(*slots_, w.p);
                return end_lm(w, std::move(*unfixed));
            }
        }
        if (maths::moves_none_beyond_roundoff(w.p, *w.newton)) {
            auto here_too = settled_on_rows_here(here, *w.newton, w.p, w.scratch, terms);
            if (!here_too) return end_lm(w, std::move(here_too.error()));
            w.converged = true;
            w.settled_here = *here_too;
            return Turn::stop;
        }
        // A Gauss-Newton step that would carry some discount factor past
        // double's range: the loop stops here, and the check carries the
        // point on, or refuses it, without the loop's crawl toward it.
        // So does one that keeps growing as the loop, cut to kLongestStep,
        // follows it: its optimum recedes as it is approached.
        const double longest = longest_move(*w.newton);
        w.receding = longest > kLongestStep && longest > w.last_longest ? w.receding + 1 : 0;
        w.last_longest = longest;
        w.pace.record(longest);
        const bool short_reach = terms.stop_unpaced && w.crawl.falls_short(w.k, w.p, longest);
        if (terms.stop_unpaced && (w.pace.stalled_from_start() || w.pace.stalled_lately() || short_reach)) {
            write_parameters(*slots_, w.p);
            hand_on(w);
            return end_lm(w, BootstrapError::not_converged(moved_most(*slots_, *w.newton)));
        }
        // A walk whose step has grown across the first window of its budget
        // crawls toward no point its steps sum to: the loop stops there and
        // hands the point to the check, which reads the crawl again in a few
        // steps of its own, rather than crawling on to the budget's end.
        if (w.pace.growing_from_start()) {
            write_parameters(*slots_, w.p);
            last_crawled_ = true;
            return Turn::stop;
        }
        if (w.k > 0) {
            std::vector<double> far(w.m);
            for (std::size_t j = 0; j < w.m; ++j) far[j] = w.p[j] + (*w.newton)[j];
            if (!placeable(far) || w.receding > kRecedingSteps) {
                write_parameters(*slots_, w.p);
                last_receding_ = w.receding > kRecedingSteps;
                hand_on(w);
                return end_lm(w, BootstrapError::not_converged(moved_most(*slots_, *w.newton)));
            }
        }
    }
    ++w.k;
    return Turn::on;
}

JointSolve::Turn JointSolve::take_triangular_step(LmWalk& w) {
    const System& here = *w.latest;
    const std::size_t m = w.m;
    // A square triangular system (a staged bootstrap being polished) takes
    // the Newton step by substitution; LM damping only when it fails to help.
    if (!w.terms.weights && !w.terms.smoothing && here.residuals.size() == m) {
        if (auto order = triangular_order(here.jacobian, m)) {
            std::vector<double> minus_r(m);
            for (std::size_t i = 0; i < m; ++i) minus_r[i] = -here.residuals[i];
            if (try_lm_step(w, solve_triangular(here.jacobian, *order, minus_r))) {
                if (w.converged || w.k == w.settings.max_iterations) return Turn::stop;
                return Turn::next;
            }
        }
    }
    return Turn::on;
}

JointSolve::Turn JointSolve::land_newton_step(LmWalk& w) {
    // The Gauss-Newton step goes first: from a warm start, and near the
    // optimum, it is the iteration itself, which no damping slows; the
    // damped step only where it fails to lower the norm.
    // At the point where it failed, it fails again.
    w.newton_landed = std::numeric_limits<double>::infinity();
    const bool landed = w.newton && !w.again &&
                        corrected_landing(*w.latest, within_reach(*w.newton, w.furthest), w.p, w.v, w.r, w.v,
                                          w.noise, w.terms, &w.newton_landed, true);
    if (w.terms.inexact) stretch_reach(w, landed);
    if (landed) {
        w.chord = maths::moves_none_beyond_roundoff(w.latest_at, *w.newton, kChordUlps);
        w.converged = w.v < w.stop_norm;
        if (w.converged) return Turn::stop;
        w.lambda *= w.settings.lambda_down;
        if (w.k >= w.settings.max_iterations) return Turn::stop;
        return Turn::next;
    }
    return Turn::on;
}

void JointSolve::stretch_reach(LmWalk& w, bool landed) {
    // A point many decades of discount factor from its optimum is walked back
    // a unit a step, each landing whole along the line of the last: after
    // kRecedingSteps such landings the reach doubles with each further one,
    // as the check's walk does, so the way back takes the logarithm of its
    // length in steps. Any other turn starts the count afresh.
    const bool cut = landed && longest_move(*w.newton) > w.furthest && w.landed_line &&
                     follows_line(*w.landed_line, *w.newton);
    if (!cut) {
        w.cut_landings = 0;
        w.furthest = kLongestStep;
    } else if (++w.cut_landings > kRecedingSteps) {
        w.furthest *= 2.0;
    }
    if (landed) {
        w.landed_line = *w.newton;
    } else {
        w.landed_line.reset();
    }
}

JointSolve::Turn JointSolve::land_shortened_newton(LmWalk& w) {
    // A smoothed fit is where a direction the quotes read faintly is
    // still asked to move: the smoothing holds it, so its Gauss-Newton
    // step is a descent direction worth shortening.
    if (w.newton && !w.again && w.terms.inexact && w.terms.smoothing.value_or(0.0) > 0.0 &&
        shortened_landing(w.latest->gradient, within_reach(*w.newton), w.p, w.v, w.r, w.noise, w.terms)) {
        w.lambda *= w.settings.lambda_down;
        if (w.k >= w.settings.max_iterations) return Turn::stop;
        return Turn::next;
    }
    return Turn::on;
}

JointSolve::Turn JointSolve::take_damped_step(LmWalk& w) {
    const std::vector<double>& g = w.latest->gradient;
    // A Gauss-Newton step whose whole reach the norm cannot resolve was
    // refused by round-off, not by the model: no damped step can do
    // better, and the settle loop reads it row by row. So was one whose
    // landing rose above the norm by no more than the residuals' own
    // round-off once the damping has fallen below kLeastDamping: a
    // damped step there is that same step to a part in 1e12 and lands
    // alike, however many tenfold rises of the damping (on a long grid,
    // each a dense solve) it takes to shape it.
    const bool newton_unseen =
        w.newton && (std::sqrt(std::max(model_gain(g, *w.newton), 0.0)) <= kNoiseReach * w.v + w.noise ||
                     (w.lambda < kLeastDamping && w.newton_landed <= w.v + w.noise));
    // The normal matrix only where a step reads it: a square triangular
    // system being polished takes its step by substitution alone.
    const auto normal = [&] {
        if (w.latest->smooth_band().empty()) return normal_matrix(w.latest->jacobian, w.m);
        return normal_matrix(w.latest->with_smoothing_rows(), w.m);
    };
    const auto delta = newton_unseen    ? std::nullopt
                       : w.terms.inexact ? std::optional(damped_gauss_newton_step(*w.latest, w.lambda, w.terms))
                                         : damped_step(normal(), g, w.lambda);
    w.unseen = newton_unseen;
    if (delta && try_lm_step(w, *delta)) {
        if (w.converged) return Turn::stop;
        w.lambda *= w.settings.lambda_down;
    } else {
        w.stalled = true;
        w.lambda *= w.settings.lambda_up;
        // A step whose whole reach the norm cannot resolve is refused by
        // round-off, not by the model: a damping raised for it would only
        // hold the parameters the light rows read.
        w.unseen =
            w.unseen || (delta && std::sqrt(std::max(model_gain(g, *delta), 0.0)) <= kNoiseReach * w.v + w.noise);
    }
    return Turn::on;
}

JointSolve::Turn JointSolve::settle_where_unseen(LmWalk& w) {
    const LmSettings& settings = w.settings;
    if (w.terms.inexact && (w.unseen || w.lambda > kDampingCap)) {
        auto settled =
            settle_at_optimum(*w.latest, *w.newton, w.p, w.v, w.r, w.noise, w.scratch, settings, w.terms, w.k);
        if (!settled) return end_lm(w, std::move(settled.error()));
        // `here` is now the system where the settle loop last landed.
        w.latest_at = w.p;
        if (*settled) {
            w.converged = true;
            w.settled_here = settled_strictly_;
            return Turn::stop;
        }
        // A drifting settle is handed to the check where it stands.
        if (settle_drifted_) return Turn::stop;
        w.latest.reset();
        w.stalled = false;
        w.lambda = std::min(w.lambda, settings.lambda0);
    } else if (w.lambda > kDampingCap) {
        return Turn::stop;
    }
    if (w.k >= settings.max_iterations) return Turn::stop;
    return Turn::next;
}

std::expected<void, BootstrapError> JointSolve::lm_outcome(LmWalk& w) {
    const std::size_t n = helpers_.size();
    const std::vector<double>& p = w.p;
    const std::vector<double>& r = w.r;
    // An exact fit that fails with a direction no quote fixes is named by
    // the first pillar that direction moves.
    if (!(w.converged || w.v < w.stop_norm) && !w.terms.inexact && w.latest) {
        if (auto unfixed = unresolved_at_point(w.latest->unweighted, w.latest->residuals)) {
            write_parameters(*slots_, p);
            return std::unexpected(std::move(*unfixed));
        }
    }
    hand_on(w);
    write_parameters(*slots_, p);
    if (w.converged || w.v < w.stop_norm) return {};

    // The worst helper at the best point; a NaN residual is named first.
    std::size_t worst = 0;
    double largest = -1.0;
    for (std::size_t i = 0; i < std::min(n, r.size()); ++i) {
        if (std::isnan(r[i])) {
            worst = i;
            break;
        }
        if (std::fabs(r[i]) >= largest) {
            largest = std::fabs(r[i]);
            worst = i;
        }
    }
    if (n == 0) panic("run_lm: a least-squares solve without helpers");
    // A fit that is not exact and ends with every residual read but its
    // Gauss-Newton step still moving is held up by the pillar that step moves
    // most (each move against its own value): that pillar is named.
    const bool all_read = std::none_of(r.begin(), r.end(), [](double x) { return std::isnan(x); });
    if (w.terms.inexact && w.newton && all_read) {
        std::optional<std::size_t> moving;
        double most = 0.0;
        for (std::size_t j = 0; j < std::min(p.size(), w.newton->size()); ++j) {
            const double move = std::fabs((*w.newton)[j]) / std::fmax(std::fabs(p[j]), 1.0);
            if (std::isfinite(move) && move > most) {
                most = move;
                moving = j;
            }
        }
        if (const auto pillar = moving ? parameter_pillar(*slots_, *moving) : std::nullopt) {
            return std::unexpected(BootstrapError::not_converged(*pillar));
        }
    }
    // Named by a pillar of the curve: the first at or after the helper's own
    // end (on a custom grid that end may fall between pillars), else the last.
    const Date end = helpers_[worst]->pillar_date();
    std::optional<Date> named;
    std::optional<Date> last;
    for (const CurveSlot& slot : *slots_) {
        for (std::size_t q = 0; q < slot.curve.pillar_count(); ++q) {
            const Date date = slot.curve.dates()[slot.curve.pillar_node(q)];
            if (!last || *last < date) last = date;
            if (!(date < end) && (!named || date < *named)) named = date;
        }
    }
    return std::unexpected(BootstrapError::not_converged(named ? *named : last ? *last : end));
}

std::expected<void, BootstrapError> JointSolve::run_lm(const LmSettings& settings, const LeastSquaresTerms& terms,
                                                       std::vector<std::vector<double>>* rows_at_solution) {
    LmWalk w(settings, terms, rows_at_solution);
    w.m = slot_offsets(*slots_).total;
    if (rows_at_solution) rows_at_solution->clear();
    w.p = read_parameters(*slots_);
    w.r = augmented_residuals(terms);
    w.v = norm2(w.r);
    last_receding_ = false;
    last_crawled_ = false;
    // The residual norm stops an exact fit; one that is not exact stops only
    // at its optimum, which a small norm does not show: a light helper or a
    // small smoothing may still pull a parameter far beyond round-off there.
    w.stop_norm = terms.inexact ? 0.0 : settings.tolerance;
    if (w.v < w.stop_norm) return {};

    w.lambda = settings.lambda0;
    w.pace = StepPace(settings.max_iterations);
    w.crawl = CrawlReach(settings.max_iterations);
    w.scratch = scratch_copies();
    // Only a fit that is not exact reads how far round-off hides a step.
    w.noise = terms.inexact ? residual_noise(terms, w.r) : 0.0;
    // One iteration: each stage goes on to the next, takes the next
    // iteration, stops the loop, or ends the solve with its verdict.
    static constexpr std::array kStages = {
        &JointSolve::record_lm_system, &JointSolve::read_newton_step,      &JointSolve::take_triangular_step,
        &JointSolve::land_newton_step, &JointSolve::land_shortened_newton, &JointSolve::take_damped_step,
        &JointSolve::settle_where_unseen,
    };
    while (settings.max_iterations > 0) {
        Turn turn = Turn::on;
        for (const auto stage : kStages) {
            turn = (this->*stage)(w);
            if (turn != Turn::on) break;
        }
        if (turn == Turn::end) return std::move(w.verdict);
        if (turn == Turn::stop) break;
    }
    return lm_outcome(w);
}

std::expected<bool, BootstrapError> JointSolve::settle_at_optimum(System& here, std::vector<double> newton,
                                                                  std::vector<double>& p,
                                                                  double& v, std::vector<double>& r, double noise,
                                                                  std::vector<PiecewiseDiscountCurve>& scratch,
                                                                  const LmSettings& settings,
                                                                  const LeastSquaresTerms& terms, std::uint64_t& k) {
    // Close to a weighted optimum whose residuals are not zero, the fall a
    // step brings drops below the round-off of the residual norm long before
    // a parameter that only a light helper reads has reached its optimum, and
    // a step judged by that norm is refused. The Gauss-Newton step, whose
    // gradient is taken by adjoints that round-off does not hide, is repeated
    // instead until it moves no parameter beyond round-off, or moves some
    // only by the noise of residuals computed less exactly than that (a
    // price turned into a yield by iteration). Each landing may sit a hair
    // above the norm it left, never beyond the step's whole reach: a landing
    // worse than that means the linear model was wrong. `here` follows the
    // landings: it ends as the system at the last point reached.
    //
    // Where the residuals' own curvature is not small against the rows'
    // squares, Gauss-Newton converges only linearly: each step repeats the
    // last along the slowest direction, shrunk by a steady ratio that need
    // not reach a half, and reaches round-off of the norm while the optimum
    // is still the whole series of its steps away; where that curvature
    // exceeds the squares, each step overshoots by more than the last, the
    // ratio falls below -1, and the steps swing out about the optimum while
    // every landing sits within their reach. Such a crawl is not the noise a
    // step that stops halving otherwise is: once two ratios in a row agree,
    // the series is summed into one step (to the point the steps swing about,
    // where they grow), and a fresh Gauss-Newton step from where it lands
    // takes up whatever it missed.
    const std::size_t m = p.size();
    std::vector<double> step = std::move(newton);
    std::vector<double> trial(m);
    std::vector<double> slack(r.size(), 0.0);
    settled_strictly_ = false;
    settle_drifted_ = false;
    FlatDrift drift(v);
    int wandering = 0;
    // The plain Gauss-Newton step where `step` is a crawl's sum, and the
    // ratio of the last two plain steps where they crawled, or swung out.
    std::optional<std::vector<double>> unsummed;
    std::optional<double> crawled;
    std::optional<double> swung;
    while (k < settings.max_iterations) {
        ++k;
        // |J step|: how far the linear model moves the residuals.
        const double reach = std::sqrt(std::max(model_gain(here.gradient, step), 0.0));
        for (std::size_t j = 0; j < m; ++j) trial[j] = p[j] + step[j];
        write_parameters(*slots_, trial);
        std::vector<double> landed = augmented_residuals(terms);
        // How far each row lands from where its linear model puts it.
        const std::size_t rows_read = std::min(landed.size(), r.size());
        const std::size_t quoted = std::min(rows_read, here.jacobian.size());
        for (std::size_t i = 0; i < quoted; ++i) {
            double moved = 0.0;
            for (std::size_t j = 0; j < m; ++j) moved += here.jacobian[i][j] * step[j];
            slack[i] = std::fabs(landed[i] - (r[i] + moved));
        }
        const auto band = here.smooth_band();
        const bool finite = !band.empty() && maths::all_finite(std::span<const double>(step).first(m));
        for (std::size_t i = 0; i < band.size() && quoted + i < rows_read; ++i) {
            const double moved = band[i].dot(std::span<const double>(step).first(m), here.smoothing_weight, finite);
            slack[quoted + i] = std::fabs(landed[quoted + i] - (r[quoted + i] + moved));
        }
        const double u = norm2(landed);
        // The residuals' own round-off (a par rate summed over a schedule, a
        // yield solved by iteration) may lift the landing by up to `noise`.
        const double ceiling = v * (1.0 + kGainUlps * kEpsilon) + reach + noise;
        if (u <= ceiling) {
            p = trial;
            v = u;
            r = std::move(landed);
        } else if (!corrected_landing(here, step, p, v, r, ceiling, noise, terms)) {
            // A crawl's sum that lands beyond its reach was read wrongly: the
            // plain step is taken from where it started.
            if (unsummed) {
                step = *std::move(unsummed);
                unsummed.reset();
                continue;
            }
            // A step whose reach the norm cannot resolve and that moves no
            // parameter beyond the round-off a Householder solve carries is
            // that round-off: its landing reads the residuals' own noise,
            // which may sit above the estimate, and the point is settled.
            return reach <= kNoiseReach * v + noise && maths::moves_none_beyond_roundoff(p, step, kSolveNoiseUlps);
        }
        if (maths::moves_none_beyond_roundoff(p, step, kChordUlps)) {
            refresh(here, r, terms);
        } else {
            auto there = weighted_system(scratch, terms);
            if (!there) return std::unexpected(std::move(there.error()));
            here = std::move(*there);
        }
        std::vector<double> next = gauss_newton_step(here, terms);
        if (maths::moves_none_beyond_roundoff(p, next)) {
            auto here_too = settled_on_rows_here(here, next, p, scratch, terms);
            if (!here_too) return std::unexpected(std::move(here_too.error()));
            settled_strictly_ = *here_too;
            return true;
        }
        if (drift.drifting(v, kGainUlps * kEpsilon * v + noise, longest_move(next))) {
            settle_drifted_ = true;
            return false;
        }
        // A crawl read from two plain steps, each beyond the solve's noise.
        // A swing is summed only once steady, and is otherwise read as any
        // other step: it is not awaited, and leaves a crawl's ratio unread.
        const auto ratio = unsummed ? std::nullopt : maths::crawl_ratio(step, next);
        const bool moving = ratio && !maths::moves_none_beyond_roundoff(p, next, kSolveNoiseUlps);
        const bool swinging = moving && *ratio < -1.0;
        const bool crawling = moving && !swinging;
        const std::optional<double> before = swinging ? swung : crawled;
        if (moving && before && maths::steady_crawl(*before, *ratio)) {
            step = maths::crawl_sum(step, next, *ratio);
            unsummed = std::move(next);
            crawled.reset();
            swung.reset();
            continue;
        }
        // A crawl seen for the first time is given the next step to show its
        // ratio steady; steps that fail to are read as any others.
        const bool awaited = crawling && !crawled;
        crawled = crawling ? ratio : std::nullopt;
        swung = swinging ? ratio : std::nullopt;
        unsummed.reset();
        // A step that no longer halves is noise only where no row can see it
        // either, each judged by its own round-off: a light row sees a step
        // the heavy rows' noise would hide, and a wrong model moves some row.
        // A step of a Householder solve carries round-off of the condition
        // times the residuals: a step that no longer halves and moves no
        // parameter beyond kSolveNoiseUlps of round-off is that, too.
        if (!awaited && maths::moves_only_by_noise(p, step, next) &&
            (maths::moves_none_beyond_roundoff(p, next, kSolveNoiseUlps) || unseen_by_rows(here, p, next, slack, terms))) {
            return true;
        }
        // Steps that keep wandering, none halving the last and none whose
        // whole reach the residual norm can resolve, are the round-off of
        // the rows themselves carried through a solve that leaves a direction
        // to weights many decades apart: the objective is flat there to
        // double precision, and the wandering is where it is read as settled.
        const double next_reach = std::sqrt(std::max(model_gain(here.gradient, next), 0.0));
        wandering = maths::moves_only_by_noise(p, step, next) && next_reach <= kNoiseReach * v + noise ? wandering + 1 : 0;
        if (wandering >= kWanderingSteps) return true;
        step = std::move(next);
    }
    return false;
}

std::optional<std::size_t> JointSolve::unresolved_by_quotes(const System& at) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    return maths::first_unresolved_unknown(std::span(at.jacobian).first(quoted), {}, m);
}

std::optional<std::vector<double>> JointSolve::confirming_step(const System& at, std::span<const char> unread,
                                                               bool placing, const LeastSquaresTerms& terms,
                                                               std::optional<std::size_t>* unresolved) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    const std::vector<double> minus_s = negated(at.smooth_values);
    if (placing) {
        // Every pillar a quote reads held where it is: the smoothing rows, at
        // their own scale whatever their weight, place the rest.
        return maths::secondary_placement(quoted_columns(at, unread), at.smooth_rows(), minus_s, m, {},
                                          at.smooth_band());
    }
    // The quotes' rows, each pillar no quote reads left out of them.
    std::vector<std::vector<double>> rows = without_unread(std::span(at.jacobian).first(quoted), unread);
    std::vector<double> targets = negated(std::span(at.residuals).first(quoted));
    // Where the quotes alone resolve every direction the smoothing only
    // tilts them, and the rows are solved stacked as they stand: a change of
    // basis would spread the round-off of heavy rows over the directions
    // only light rows read. A smoothing that swamps the quotes no longer
    // tilts them: the two are solved apart.
    const bool all_read = std::none_of(unread.begin(), unread.end(), [](char c) { return c != 0; });
    const double w = terms.smoothing.value_or(0.0);
    // With every pillar read, `rows` are the quotes' rows as they stand.
    // The check's own unsmoothed rows (not a round-off draw's) are judged
    // and reduced once for as long as its landings keep them, bit for bit.
    const bool keep = unresolved && all_read && at.smooth_rows().empty();
    if (keep && !(kept_rows_ && same_bits(kept_rows_->rows, rows))) {
        kept_rows_ = KeptRows{rows, unresolved_by_quotes(at), std::nullopt};
    }
    const std::optional<std::size_t> loose = keep       ? kept_rows_->loose
                                             : all_read ? unresolved_by_quotes(at)
                                                        : std::optional<std::size_t>{};
    if (unresolved) *unresolved = loose;
    if (all_read && !loose && !maths::secondary_swamps(rows, at.smooth_rows(), w, m)) {
        if (keep) {
            if (!kept_rows_->reduced) kept_rows_->reduced = maths::reduce(rows, m, maths::kUnresolvedPivot);
            return maths::refined_fit(*kept_rows_->reduced, rows, targets, m);
        }
        for (std::size_t i = 0; i < at.smooth_rows().size(); ++i) {
            std::vector<double> row = at.smooth_rows()[i];
            for (double& x : row) x *= w;
            rows.push_back(std::move(row));
            targets.push_back(w * minus_s[i]);
        }
        return maths::pivoted_least_squares(rows, targets, m);
    }
    return maths::stacked_least_squares(rows, targets, at.smooth_rows(), minus_s, w, m, at.smooth_band());
}

std::vector<char> JointSolve::quoted_columns(const System& at, std::span<const char> unread) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    std::vector<char> read(m, 0);
    for (std::size_t i = 0; i < quoted; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            if (!unread[j] && at.jacobian[i][j] != 0.0) read[j] = 1;
        }
    }
    return read;
}

std::optional<std::vector<char>> JointSolve::level_columns(const System& at, std::span<const char> unread) const {
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    if (std::none_of(unread.begin(), unread.end(), [](char c) { return c != 0; })) return std::nullopt;
    std::vector<char> level = quoted_columns(at, unread);
    const std::vector<std::size_t> moved = marked(level);
    if (moved.empty()) return std::nullopt;
    for (std::size_t i = 0; i < quoted; ++i) {
        double sum = 0.0;
        double size = 0.0;
        for (const std::size_t j : moved) {
            sum += at.jacobian[i][j];
            size += std::fabs(at.jacobian[i][j]);
        }
        if (!(std::fabs(sum) <= kCancelledUlps * kEpsilon * size)) return std::nullopt;
    }
    return level;
}

std::optional<std::vector<double>> JointSolve::level_placement(const System& at, std::span<const char> unread) const {
    const std::size_t m = at.gradient.size();
    const auto shifted = level_columns(at, unread);
    if (!shifted) return std::nullopt;
    const std::vector<char>& level = *shifted;
    const std::vector<std::size_t> moved = marked(level);
    // The shift as one more unknown, which no quote's row reads and each
    // smoothing row reads by the sum of its entries on the pillars it moves.
    std::vector<double> shift_column(at.smooth_rows().size(), 0.0);
    for (std::size_t i = 0; i < shift_column.size(); ++i) {
        double shift = 0.0;
        for (const std::size_t j : moved) shift += at.smooth_band()[i].at(j);
        shift_column[i] = shift;
    }
    const std::vector<double> minus_s = negated(at.smooth_values);
    auto placed = maths::secondary_placement(level, at.smooth_rows(), minus_s, m, shift_column, at.smooth_band());
    if (!placed) return std::nullopt;
    const double shift = placed->back();
    placed->pop_back();
    for (const std::size_t j : moved) (*placed)[j] += shift;
    return placed;
}

void JointSolve::take_flat_step(std::vector<double>& p, double& v, std::vector<double>& r,
                                std::span<const double> step, double unseen_fall, const LeastSquaresTerms& terms) {
    // A step within the round-off a Householder solve carries is that
    // round-off, and taking it moves nothing the check reads.
    if (maths::moves_none_beyond_roundoff(p, step, kSolveNoiseUlps)) return;
    std::vector<double> trial(p.size());
    for (std::size_t j = 0; j < p.size(); ++j) trial[j] = p[j] + step[j];
    land(trial, p, v, r, v + unseen_fall, terms);
    write_parameters(*slots_, p);
}

bool JointSolve::damped_landing(const System& at, std::vector<double>& p, double& v, std::vector<double>& r,
                                double& damping, const LeastSquaresTerms& terms) {
    const std::size_t m = p.size();
    std::vector<double> trial(m);
    for (double lambda = std::fmax(damping * kDampingDown, kLeastDamping); lambda <= kDampingCap;
         lambda *= kDampingUp) {
        const std::vector<double> step = within_reach(damped_gauss_newton_step(at, lambda, terms));
        if (maths::moves_none_beyond_roundoff(p, step)) break;
        for (std::size_t j = 0; j < m; ++j) trial[j] = p[j] + step[j];
        if (land(trial, p, v, r, v, terms).first.empty()) {
            damping = lambda;
            return true;
        }
    }
    write_parameters(*slots_, p);
    return false;
}

std::expected<bool, BootstrapError> JointSolve::settled_on_rows_here(System& at, std::vector<double>& step,
                                                                   std::span<const double> p,
                                                                   std::vector<PiecewiseDiscountCurve>& scratch,
                                                                   const LeastSquaresTerms& terms) const {
    // Rows read a chord of steps back settle where their own gradient
    // vanishes: where their drift shows beside the residuals, that is not
    // the optimum, and the step is read again from rows recorded here.
    if (rows_hold_at(at, p, terms)) return true;
    auto built = weighted_system(scratch, terms);
    if (!built) return std::unexpected(std::move(built.error()));
    at = std::move(*built);
    step = gauss_newton_step(at, terms);
    return maths::moves_none_beyond_roundoff(p, step);
}

double JointSolve::target_roundoff(const System& at, std::span<const double> p, std::size_t i,
                                  const LeastSquaresTerms& terms) const {
    double size = std::fabs(at.residuals[i]) + std::fabs(terms.weight(i) * helpers_[i]->quote().value());
    for (std::size_t j = 0; j < p.size(); ++j) size += std::fabs(at.jacobian[i][j] * p[j]);
    return kEpsilon * size;
}

bool JointSolve::rows_hold_at(const System& at, std::span<const double> p, const LeastSquaresTerms& terms) const {
    if (at.recorded_at.size() != p.size()) return false;
    if (std::equal(p.begin(), p.end(), at.recorded_at.begin())) return true;
    // A monotone-convex row switches sector where a knot forward crosses a
    // bound or its neighbour's level, which a move of any size may do (a
    // flat curve sits on every such boundary at once): its entries do not
    // drift by the part of themselves the pillars moved, and are read only
    // where they were recorded.
    if (reads_by_bounds()) return false;
    // A move of the log discount factors a row reads, by at most `reach`,
    // moves each of its entries by about that part of itself (a discount
    // factor's derivative by its log is itself): the gradient it gives, its
    // entries times its residual, moves as it would were its target moved by
    // the reach times the residual, which is read against one unit of
    // round-off of that target, through the same solve. The smoothing rows
    // are linear and do not drift.
    const std::size_t m = p.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    for (std::size_t i = 0; i < quoted; ++i) {
        double reach = 0.0;
        for (std::size_t j = 0; j < m; ++j) {
            if (at.jacobian[i][j] != 0.0) reach = std::fmax(reach, std::fabs(p[j] - at.recorded_at[j]));
        }
        if (!(reach * std::fabs(at.residuals[i]) <= kDriftUlps * target_roundoff(at, p, i, terms))) return false;
    }
    return true;
}

std::vector<double> JointSolve::roundoff_spread(const System& at, std::span<const double> p,
                                                std::span<const double> plain, std::span<const char> unread,
                                                const LeastSquaresTerms& terms, std::span<const char> level,
                                                std::vector<double>* net, const SpreadSettles& settles,
                                                const SpreadStep* solve) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    // One unit of round-off of each row's figures: its residual, the quote it
    // is read against, and each entry times the parameter it multiplies; and
    // of each entry itself.
    std::vector<double> unit(at.residuals.size(), 0.0);
    for (std::size_t i = 0; i < quoted; ++i) unit[i] = target_roundoff(at, p, i, terms);
    const auto band = at.smooth_band();
    std::vector<double> smooth_unit(band.size(), 0.0);
    const std::span<const double> pm = p.first(m);
    const bool finite = !band.empty() && maths::all_finite(pm);
    for (std::size_t i = 0; i < band.size(); ++i) {
        smooth_unit[i] = kEpsilon * band[i].abs_dot(pm, 1.0, finite, std::fabs(at.smooth_values[i]));
    }
    std::vector<double> spread(m, 0.0);
    System noisy = at;
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto sign = [&]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 63) != 0 ? 1.0 : -1.0;
    };
    // A row drop_cancelled left reading a difference carries its round-off
    // in its scale, not in its sum: its two entries are drawn together.
    const bool faint = faint_smoothing(at, terms);
    for (int draw = 0; draw < kSpreadDraws; ++draw) {
        for (std::size_t i = 0; i < quoted; ++i) {
            noisy.residuals[i] = at.residuals[i] + sign() * unit[i];
            for (std::size_t j = 0; j < m; ++j) noisy.jacobian[i][j] = at.jacobian[i][j] * (1.0 + sign() * kEpsilon);
            if (faint && reads_difference(at.jacobian[i])) tie_difference(noisy.jacobian[i], at.jacobian[i]);
        }
        for (std::size_t i = 0; i < smooth_unit.size(); ++i) {
            noisy.smooth_values[i] = at.smooth_values[i] + sign() * smooth_unit[i];
        }
        auto solved = solve ? (*solve)(noisy) : confirming_step(noisy, unread, false, terms);
        if (!solved) return std::vector<double>(m, std::numeric_limits<double>::infinity());
        std::vector<double> moved = std::move(*solved);
        for (std::size_t j = 0; j < m; ++j) {
            moved[j] -= plain[j];
            spread[j] = std::fmax(spread[j], std::fabs(moved[j]));
        }
        if (net) {
            net->resize(m, 0.0);
            drop_common_shift(moved, level);
            for (std::size_t j = 0; j < m; ++j) (*net)[j] = std::fmax((*net)[j], std::fabs(moved[j]));
        }
        if (draw + 1 < kSpreadDraws && settles && settles(spread, net)) break;
    }
    return spread;
}

bool JointSolve::faint_smoothing(const System& s, const LeastSquaresTerms& terms) const {
    // Read until some entry holds: the common case stops at the first row.
    if (!(terms.smoothing.value_or(0.0) > 0.0)) return false;
    const std::size_t quoted = std::min({helpers_.size(), s.jacobian.size()});
    double heaviest = 0.0;
    for (std::size_t i = 0; i < quoted; ++i) {
        for (double x : s.jacobian[i]) heaviest = std::fmax(heaviest, std::fabs(x));
    }
    const double holding = kUnheldSmoothing * heaviest;
    // Off the band a row's entries are zeros, which any holding holds.
    for (const maths::BandRow& row : s.smooth_band()) {
        for (const double x : row.entries) {
            if (!(*terms.smoothing * std::fabs(x) <= holding)) return false;
        }
    }
    return true;
}

bool JointSolve::drop_cancelled(System& s, const LeastSquaresTerms& terms) const {
    if (!faint_smoothing(s, terms)) return false;
    const std::size_t m = s.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), s.jacobian.size()});
    // A quotient by one weight is monotone in the entry: a row's largest
    // and smallest entries over its weight are its largest and smallest
    // quotients, so each row is divided entry by entry only where its
    // smallest may be dropped.
    std::vector<double> heaviest(quoted, 0.0);
    std::vector<double> lightest(quoted, std::numeric_limits<double>::infinity());
    double largest = 0.0;
    for (std::size_t i = 0; i < quoted; ++i) {
        for (const double x : s.jacobian[i]) {
            const double size = std::fabs(x);
            if (size > heaviest[i]) heaviest[i] = size;
            if (x != 0.0 && size < lightest[i]) lightest[i] = size;
        }
        const double weight = std::fabs(terms.weight(i));
        largest = std::fmax(largest, heaviest[i] / weight);
        lightest[i] /= weight;
    }
    bool dropped = false;
    for (std::size_t i = 0; i < quoted; ++i) {
        if (!(lightest[i] <= kCancelledUlps * kEpsilon * largest)) continue;
        const double weight = terms.weight(i);
        for (double& x : s.jacobian[i]) {
            if (x != 0.0 && std::fabs(x / weight) <= kCancelledUlps * kEpsilon * largest) {
                x = 0.0;
                dropped = true;
            }
        }
    }
    if (oppose_difference_reads(std::span(s.jacobian.data(), quoted))) dropped = true;
    if (!dropped) return false;
    s.read_gradient(m);
    return true;
}

std::optional<std::vector<double>> JointSolve::faint_read_step(const System& at,
                                                               std::vector<std::vector<double>> stacked,
                                                               std::vector<double> b,
                                                               const LeastSquaresTerms& terms) const {
    const std::size_t m = at.gradient.size();
    const double w = terms.smoothing.value_or(0.0);
    // A pillar no quote's row reads at this point is the smoothing's, which
    // the check's own steps place: it is held.
    std::vector<bool> held(m, true);
    for (const auto& row : stacked) {
        for (std::size_t j = 0; j < m; ++j) {
            if (row[j] != 0.0) held[j] = false;
        }
    }
    // The quotes' rows with the smoothing rows at their weight below them,
    // every direction read down to one unit of round-off of its column.
    stack_weighted(at.smooth_rows(), at.smooth_values, w, stacked, b);
    maths::HouseholderReduction reduced;
    maths::reduce_into(reduced, stacked, m, maths::PivotedFitRule{.unresolved = kEpsilon}, held);
    std::vector<double> z;
    std::vector<double> step;
    reduced.basic(b, m, z, step);
    // The basic fit is refined only where it moves some pillar that far: at
    // most points the check passes it moves none.
    const std::vector<double> p = read_parameters(*slots_);
    if (maths::moves_none_beyond_roundoff(p, step, kPlacedUlps)) return std::nullopt;
    std::vector<long double> residual;
    std::vector<double> y;
    maths::refine(reduced, stacked, b, m, maths::kRefinements, step, residual, y);
    if (maths::moves_none_beyond_roundoff(p, step, kPlacedUlps)) return std::nullopt;
    // Its linear model must fall: a step that only the round-off of a
    // reduction at the smoothing's scale asks for lands the model no lower
    // than where it starts.
    const auto [before, after] = model_squares(stacked, b, step);
    if (!(after < before)) return std::nullopt;
    return step;
}

bool JointSolve::settling_step_bounds_light_pull(const System& at, std::span<const char> unread,
                                                 std::span<const double> p) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    if (p.size() != m || std::any_of(unread.begin(), unread.end(), [](char c) { return c != 0; })) return false;
    // A column no quote's row reads is held out of unplaced_light_pull's
    // reduction and read by the loop's: the two solves differ there.
    for (std::size_t j = 0; j < m; ++j) {
        bool read = false;
        for (std::size_t i = 0; i < quoted && !read; ++i) read = at.jacobian[i][j] != 0.0;
        if (!read) return false;
    }
    // The loop's settling step, solved from these very rows stacked whole
    // (every pivot above its cut, so the finer cut pivots the same columns
    // the same way), is unplaced_light_pull's refined step bit for bit, and
    // it moved no pillar beyond kSettledUlps of max(|p|, 1). Its part along
    // what the quotes read is no longer in norm, up to the round-off of the
    // turn there and back (far below the factor 2 kept here): where that
    // norm sits below the chord of the smallest pillar, no pillar moves as
    // far as the stage reads a pull.
    double squares = 0.0;
    for (const double x : p) {
        const double settled = maths::kSettledUlps * kEpsilon * std::fmax(std::fabs(x), 1.0);
        squares += settled * settled;
    }
    return 2.0 * std::sqrt(squares) < smallest_light_chord(p);
}

std::optional<BootstrapError> JointSolve::unplaced_light_pull(const System& at, std::span<const char> unread,
                                                              std::span<const double> p,
                                                              const LeastSquaresTerms& terms) const {
    if (!faint_smoothing(at, terms)) return std::nullopt;
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    const double w = *terms.smoothing;
    // The quotes' rows, each pillar no quote reads left out, and the
    // smoothing rows at their weight below them: copied only where a step
    // too long to pass on its length is read further.
    std::vector<std::vector<double>> stacked;
    std::vector<double> b;
    std::vector<bool> held(m, true);
    const auto stack = [&] {
        stacked.assign(at.jacobian.begin(), at.jacobian.begin() + static_cast<std::ptrdiff_t>(quoted));
        b.resize(quoted);
        for (std::size_t i = 0; i < quoted; ++i) {
            b[i] = -at.residuals[i];
            for (std::size_t j = 0; j < m; ++j) {
                if (unread[j]) stacked[i][j] = 0.0;
                if (stacked[i][j] != 0.0) held[j] = false;
            }
        }
        stack_weighted(at.smooth_rows(), at.smooth_values, w, stacked, b);
    };
    // Where every pillar is read by some quote, the rows are the ones the
    // loop's own steps stack, whose reduction the last of them may have
    // begun.
    const std::span<const std::vector<double>> rows(at.jacobian.data(), quoted);
    bool whole = std::none_of(unread.begin(), unread.end(), [](char c) { return c != 0; });
    for (std::size_t j = 0; j < m && whole; ++j) {
        whole = std::any_of(rows.begin(), rows.end(), [j](const std::vector<double>& row) { return row[j] != 0.0; });
    }
    std::vector<double> step;
    if (whole) {
        step = maths::finer_stacked_fit(rows, negated(std::span(at.residuals).first(quoted)), at.smooth_rows(),
                                        negated(at.smooth_values), w, m, kEpsilon);
    } else {
        stack();
        const auto reduced = maths::reduce(stacked, m, maths::PivotedFitRule{.unresolved = kEpsilon}, held);
        step = maths::refined_fit(reduced, stacked, b, m);
    }
    // Its part along what the quotes read is no longer in norm, up to the
    // round-off of the turn there and back (far below the factor 2): a step
    // shorter than the chord of the smallest pillar moves none as far as a
    // pull is read, and the turn is not taken.
    if (2.0 * norm2(step) < smallest_light_chord(p)) return std::nullopt;
    if (stacked.empty()) stack();
    // A direction the quotes leave free is the smoothing's, which this
    // stacked solve reads only to the round-off of its faint rows and the
    // check's own placement settles: the step is read off those.
    const maths::HouseholderReduction space = maths::row_space(std::span(stacked).first(quoted), m);
    std::vector<double> turned = space.apply_qt(step);
    for (std::size_t q = space.rank; q < turned.size(); ++q) turned[q] = 0.0;
    step = space.apply_q(std::move(turned));
    // A step beyond a part in 1e4 of some pillar reads a direction the
    // quotes see only faintly, whose runaway unheld_runaway judges; below a
    // chord of the pillar's own value, the refined solve's own error may be
    // all a move holds.
    if (!maths::moves_none_beyond_roundoff(p, step, kPlacedUlps)) return std::nullopt;
    std::optional<std::size_t> most;
    double furthest = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        // A log discount factor near zero is read against the one a rate of
        // a part in a hundred gives over a year.
        const double size = std::fmax(std::fabs(p[j]), kLightPullFloor);
        const double moved = std::fabs(step[j]);
        if (!(moved > kChordUlps * kEpsilon * size)) continue;
        const double share = moved / size;
        if (share > furthest) {
            furthest = share;
            most = j;
        }
    }
    if (!most || !std::isfinite(furthest)) return std::nullopt;
    const auto [before, after] = model_squares(stacked, b, step);
    const double v = std::sqrt(static_cast<double>(before));
    const double fall = static_cast<double>(before - after) / (2.0 * v);
    if (!(fall <= kGainUlps * kEpsilon * v + residual_noise(terms, at.residuals))) return std::nullopt;
    return BootstrapError::unplaced_optimum(pillar_of(*slots_, *most));
}

std::optional<BootstrapError> JointSolve::unheld_runaway(const System& at, std::span<const char> unread,
                                                          const LeastSquaresTerms& terms, bool well_resolved) const {
    if (!faint_smoothing(at, terms)) return std::nullopt;
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    const double w = *terms.smoothing;
    // The quotes' rows as drop_cancelled left them, each pillar no quote
    // reads left out: copied only where some pillar is.
    std::vector<std::vector<double>> cut;
    std::span<const std::vector<double>> rows(at.jacobian.data(), quoted);
    if (std::any_of(unread.begin(), unread.end(), [](char c) { return c != 0; })) {
        cut = without_unread(rows, unread);
        rows = cut;
    }
    std::vector<double> targets = negated(std::span(at.residuals).first(quoted));
    // Where the quotes' reads fix every pillar they read, a pull the sums can
    // show stands on a read above one unit of round-off, which the faint step
    // reads too, and more: it alone is read. Elsewhere a direction those reads
    // leave free is read by the rows only through the round-off of their
    // reduction, and the pull alone is read.
    if (quotes_fix_what_they_read()) {
        if (well_resolved) return std::nullopt;
        const auto far = faint_read_step(
            at, cut.empty() ? std::vector<std::vector<double>>(rows.begin(), rows.end()) : std::move(cut),
            std::move(targets), terms);
        if (!far) return std::nullopt;
        // Named by the pillar a quote reads whose log discount factor it
        // moves furthest: the pillars only the smoothing places follow it.
        std::optional<std::size_t> most;
        for (std::size_t j = 0; j < m; ++j) {
            if (!unread[j] && (!most || std::fabs((*far)[j]) > std::fabs((*far)[*most]))) most = j;
        }
        return BootstrapError::unplaced_optimum(pillar_of(*slots_, most.value_or(0)));
    }
    const std::vector<double> held(m, 0.0);
    auto along = maths::unheld_primary_pull(rows, targets, at.smooth_rows(), w, m, held);
    if (!along) return std::nullopt;
    // Named by the pillar whose log discount factor it moves furthest,
    // whichever way: the pull's sign is the faint read's.
    std::size_t most = 0;
    for (std::size_t j = 0; j < m; ++j) {
        if (std::fabs((*along)[j]) > std::fabs((*along)[most])) most = j;
    }
    if (!((*along)[most] != 0.0) || !std::isfinite((*along)[most])) return std::nullopt;
    return BootstrapError::unplaced_optimum(pillar_of(*slots_, most));
}

// Where confirm_optimum stands on its walk from the point it checks, and what
// its steps so far have shown.
struct JointSolve::CheckWalk : WalkInputs {
    using WalkInputs::WalkInputs;
    std::vector<double> p;
    std::size_t m = 0;
    // The curves the rows are recorded on, copied where some system is read
    // here: a point the loop settled on reads the loop's own.
    std::vector<PiecewiseDiscountCurve> scratch;
    std::optional<System> at;
    std::vector<double> r;
    double v = 0.0;
    bool smoothed = false;
    // Whether the loop settled at this very point, and whether its settling
    // step had every direction well resolved.
    bool settled = false;
    bool well_resolved = false;
    // Whether drop_cancelled set some entry of the first system to zero.
    bool cancelled = false;
    // The pillars no quote reads, and whether there are any.
    std::vector<char> unread;
    bool placing = false;
    // The step counted toward the budget, the Gauss-Newton step read at p
    // for it, its longest move, and the fall of the residual norm that
    // round-off hides at p.
    std::uint64_t k = 0;
    std::vector<double> step;
    double longest = 0.0;
    double unseen_fall = 0.0;
    std::vector<double> trial;
    std::optional<std::vector<double>> previous;
    // The ratio of the last two plain steps where they crawled, and whether
    // the last step taken was whole and plain (neither a crawl's sum nor
    // shortened), the only one a ratio is read against.
    std::optional<double> crawled;
    bool plain = false;
    int stalled = 0;
    double lowest = 0.0;
    // The longest move of the last step that shrank to half of the one before.
    double shortest = std::numeric_limits<double>::infinity();
    int receding = 0;
    double last_longest = 0.0;
    // Whether the loop stopped this point's walk on a step that had grown
    // across the first window of its budget.
    bool loop_crawled = false;
    // The longest move of the far step the present run of growing steps
    // grew from, and the step it was read at.
    double grown_from = 0.0;
    std::uint64_t growth_start = 0;
    // Whether a long step has landed only shortened: the optimum lies far off
    // along a valley that bends, and every step longer than the cut is
    // followed the same way rather than crawled along at kLongestStep.
    bool far = false;
    // The damping of the last damped step that lowered the objective.
    double damping = 0.0;
    // The longest move a plain step may take, and the cut steps in a row
    // that landed whole along the line of the last. A point left many
    // decades of discount factor from its optimum is walked back a unit a
    // step, its fall steady and its target still: after kRecedingSteps such
    // landings the reach doubles with each further one, so the way back
    // takes the logarithm of its length in steps, not the length itself.
    double furthest = kLongestStep;
    int cut_landings = 0;
    // The window of steps before the budget runs out that the pace of the
    // run is read over, and the logarithms of their longest moves.
    std::uint64_t window = 1;
    std::vector<double> paced;
    StepPace pace{0};
    // The plain step as it was tried: cut to its reach, from where, its
    // model's gain and the round-off of the norm there.
    std::vector<double> reach;
    std::vector<double> from;
    double gain = 0.0;
    double hair = 0.0;
    // Whether the rows were recorded anew for the quotes' own part of a step,
    // and whether the walk's landings record them anew (roundoff_verdict).
    bool recorded_here = false;
    bool land_fresh = false;
    // The last points the walk read a step at, and whether it has already
    // been carried to the centre of a swing: it is carried again as soon as
    // its landings read one.
    std::vector<std::vector<double>> swung;
    bool swinging = false;
    // Whether the point was settled by steps solved beyond double's
    // round-off (settle_in_wide_steps): they are tried once a check, and the
    // point they settle on is read by finish_check as any other is.
    bool settled_wide = false;
    // What the check returns, once a stage ends it.
    std::expected<void, BootstrapError> verdict;
};

JointSolve::Turn JointSolve::end_check(CheckWalk& w, BootstrapError refusal) {
    w.verdict = std::unexpected(std::move(refusal));
    return Turn::end;
}

JointSolve::Turn JointSolve::refuse_unplaced(CheckWalk& w) {
    write_parameters(*slots_, w.p);
    return end_check(w, BootstrapError::unplaced_optimum(moved_most(*slots_, w.step)));
}

JointSolve::Turn JointSolve::refuse_unsettled(CheckWalk& w) {
    if (const auto settled = settle_in_wide_steps(w)) return *settled;
    return refuse_unplaced(w);
}

std::optional<JointSolve::Turn> JointSolve::settle_in_wide_steps(CheckWalk& w) {
    // A dense solve in double-double costs some twenty times one in double
    // per entry of the Gram matrix: lists of many pillars keep the refusal.
    if (w.m > kWideColumns || w.settled_wide) return std::nullopt;
    std::vector<double> p = w.p;
    double v = w.v;
    std::optional<System> at;
    if (w.at && w.at->recorded_at == p) at = *w.at;
    for (int round = 0; round <= kWideSteps; ++round) {
        if (!at) {
            write_parameters(*slots_, p);
            auto built = check_system(w);
            if (!built) break;
            at = std::move(*built);
            drop_cancelled(*at, w.terms);
            v = norm2(at->residuals);
        }
        const auto step = wide_step(w, *at, kCancelledUlps);
        if (!step) break;
        // The point is near its optimum, the walk having stalled there:
        // a step that moves some pillar beyond a part in 1e4 of its value
        // reads no optimum the rows place.
        if (!maths::moves_none_beyond_roundoff(p, *step, kPlacedUlps)) break;
        // Where it moves nothing, the point is the one this solve settles
        // on, not yet one the check accepts: the solve reads a row whose
        // entries sum to within a few units of round-off as an exact zero
        // sum, which a row reading a real, small difference is not.
        // finish_check reads the point as it reads any other, and refuses
        // it where its light pull stands.
        if (maths::moves_none_beyond_roundoff(p, *step)) {
            w.settled_wide = true;
            w.p = std::move(p);
            w.v = v;
            w.r = at->residuals;
            w.at = std::move(at);
            return finish_check(w);
        }
        std::vector<double> trial(w.m);
        for (std::size_t j = 0; j < w.m; ++j) trial[j] = p[j] + (*step)[j];
        if (!placeable(trial)) break;
        write_parameters(*slots_, trial);
        const double u = norm2(augmented_residuals(w.terms));
        if (!(u <= v + kGainUlps * kEpsilon * v + residual_noise(w.terms, at->residuals))) break;
        p = std::move(trial);
        at.reset();
    }
    write_parameters(*slots_, w.p);
    return std::nullopt;
}

std::optional<std::vector<double>> JointSolve::wide_step(const CheckWalk& w, const System& at,
                                                         double tied_ulps) const {
    // The quotes' rows, each pillar no quote reads left out of them: the
    // smoothing rows place those, at their own scale, with every direction
    // the quotes leave unresolved.
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    const std::vector<std::vector<double>> rows = without_unread(std::span(at.jacobian).first(quoted), w.unread);
    const std::vector<double> targets = negated(std::span(at.residuals).first(quoted));
    const std::vector<double> minus_s = negated(at.smooth_values);
    return maths::wide_least_squares(rows, targets, at.smooth_rows(), minus_s, w.terms.smoothing.value_or(0.0), w.m,
                                     tied_ulps);
}

bool JointSolve::settled_untied(const CheckWalk& w) const {
    if (!w.settled_wide) return false;
    const auto step = wide_step(w, *w.at, 0.0);
    return step && maths::moves_none_beyond_roundoff(w.p, *step);
}

std::expected<JointSolve::System, BootstrapError> JointSolve::check_system(CheckWalk& w) const {
    if (w.scratch.empty()) w.scratch = scratch_copies();
    return weighted_system(w.scratch, w.terms);
}

void JointSolve::hand_rows_on(CheckWalk& w) {
    if (w.rows_at_solution) {
        w.rows_at_solution->clear();
        if (w.at->recorded_at == w.p) *w.rows_at_solution = std::move(w.at->unweighted);
    }
}

JointSolve::Turn JointSolve::finish_check(CheckWalk& w) {
    write_parameters(*slots_, w.p);
    if (auto refused = unheld_runaway(*w.at, w.unread, w.terms)) {
        ran_away_ = true;
        return end_check(w, std::move(*refused));
    }
    // A point the wide steps settled on passes the light pull where the
    // stacked solve in double finds none, or where the same question put to
    // the rows as recorded, no row's sum read as a tie, and answered beyond
    // double's round-off moves no pillar: the pull the solve in double read
    // was then its own round-off. The tie the wide steps settled with never
    // decides it.
    if (auto refused = unplaced_light_pull(*w.at, w.unread, w.p, w.terms); refused && !settled_untied(w)) {
        if (const auto settled = settle_in_wide_steps(w)) return *settled;
        write_parameters(*slots_, w.p);
        return end_check(w, std::move(*refused));
    }
    // The wide steps place the point by the rows as recorded: where one unit
    // of round-off in their figures moves that placement beyond a chord of
    // some pillar, the optimum is not placed in double, and the point is
    // refused by the pillar it moves furthest.
    if (w.settled_wide) {
        const SpreadStep solve = [&](const System& s) { return wide_step(w, s, kCancelledUlps); };
        const auto plain = solve(*w.at);
        std::vector<double> spread(w.m, std::numeric_limits<double>::infinity());
        if (plain) spread = roundoff_spread(*w.at, w.p, *plain, w.unread, w.terms, {}, nullptr, {}, &solve);
        if (!maths::moves_none_beyond_roundoff(w.p, spread, kChordUlps)) {
            w.step = std::move(spread);
            return refuse_unplaced(w);
        }
    }
    hand_rows_on(w);
    w.verdict = {};
    return Turn::end;
}

std::optional<BootstrapError> JointSolve::reread(CheckWalk& w, std::span<const double> moved) {
    if (!w.land_fresh && maths::moves_none_beyond_roundoff(w.p, moved, kChordUlps)) {
        refresh(*w.at, w.r, w.terms);
        if (rows_hold_at(*w.at, w.p, w.terms)) return std::nullopt;
    }
    auto built = check_system(w);
    if (!built) return std::move(built.error());
    w.at = std::move(*built);
    drop_cancelled(*w.at, w.terms);
    return std::nullopt;
}

JointSolve::Turn JointSolve::open_check(CheckWalk& w) {
    const LeastSquaresTerms& terms = w.terms;
    w.p = read_parameters(*slots_);
    w.m = w.p.size();
    ran_away_ = false;
    // How the loop stopped, read by the first check of its point alone.
    w.loop_crawled = std::exchange(last_crawled_, false);
    // The loop's last system, where it describes this very point; its rows,
    // where the loop handed them on, are in `rows_at_solution`.
    const bool reused = last_system_ && last_point_ == w.p;
    w.settled = reused && last_settled_;
    // Where the loop's settling step was solved with every direction well
    // resolved, no direction is read so faintly that a finer cut moves it.
    w.well_resolved = w.settled && last_well_resolved_;
    if (reused) w.at = std::move(last_system_);
    last_system_.reset();
    last_settled_ = false;
    if (w.at && w.at->unweighted.empty()) {
        if (!w.rows_at_solution || w.rows_at_solution->empty()) {
            w.at.reset();
        } else {
            w.at->unweighted = std::move(*w.rows_at_solution);
            w.rows_at_solution->clear();
        }
    }
    // Rows the loop read a chord of steps back are read here only where they
    // still give the gradient at this point: where the loop settled, it read
    // that already (settled_on_rows_here).
    if (!w.at || (!w.settled && !rows_hold_at(*w.at, w.p, terms))) {
        auto built = check_system(w);
        if (!built) return end_check(w, std::move(built.error()));
        w.at = std::move(*built);
    }
    w.r = w.at->residuals;
    w.v = norm2(w.r);
    w.smoothed = terms.smoothing.value_or(0.0) > 0.0;
    // The loop's steps read the entries drop_cancelled sets to zero: where it
    // set some, the loop's settling is not this check's.
    w.cancelled = drop_cancelled(*w.at, terms);
    // The pillars no quote reads, read from what each helper's value reads
    // and never from the rows at this point: only the smoothing fixes them.
    w.unread = w.smoothed ? pillars_no_quote_reads() : std::vector<char>(w.m, 0);
    w.placing = std::any_of(w.unread.begin(), w.unread.end(), [](char c) { return c != 0; });
    return Turn::on;
}

JointSolve::Turn JointSolve::settled_by_loop(CheckWalk& w) {
    // A point where the loop's own Gauss-Newton steps settled, with no
    // pillar the quotes leave to the smoothing, is the point this check reads:
    // the loop's steps were solved from these very rows.
    if (!(w.settled && !w.placing && !w.cancelled && !(w.smoothed ? std::nullopt : unresolved_by_quotes(*w.at)))) {
        return Turn::on;
    }
    if (auto refused = unheld_runaway(*w.at, w.unread, w.terms, w.well_resolved)) {
        write_parameters(*slots_, w.p);
        ran_away_ = true;
        return end_check(w, std::move(*refused));
    }
    // The loop's own step, where it bounds the light pull's, shows that
    // stage has nothing to refuse without solving it again.
    const bool bounded = w.well_resolved && settling_step_bounds_light_pull(*w.at, w.unread, w.p);
    if (auto refused = bounded ? std::nullopt : unplaced_light_pull(*w.at, w.unread, w.p, w.terms)) {
        if (const auto settled = settle_in_wide_steps(w)) return *settled;
        write_parameters(*slots_, w.p);
        return end_check(w, std::move(*refused));
    }
    hand_rows_on(w);
    w.verdict = {};
    return Turn::end;
}

void JointSolve::begin_walk(CheckWalk& w) {
    w.trial.assign(w.m, 0.0);
    w.lowest = w.v;
    // Where the loop stopped on a receding step, one more such step here,
    // solved with the pillars no quote reads left to the smoothing, reads it.
    w.receding = last_receding_ ? kRecedingSteps : 0;
    last_receding_ = false;
    w.damping = w.settings.lambda0;
    w.window = std::max<std::uint64_t>(w.settings.max_iterations / kPaceWindows, 1);
    w.pace = StepPace(w.settings.max_iterations);
}

JointSolve::Turn JointSolve::place_smoothed_pillars(CheckWalk& w) {
    if (!w.placing) return Turn::on;
    const LeastSquaresTerms& terms = w.terms;
    std::vector<double>& p = w.p;
    // Where the quotes leave their common shift to the smoothing, the
    // placement that moves it with the pillars no quote reads is the one
    // solved; it resolves only where the placement without it does.
    auto placed = level_placement(*w.at, w.unread);
    if (!placed) placed = confirming_step(*w.at, w.unread, true, terms);
    if (!placed) {
        // The smoothing leaves some pillar no quote reads unresolved:
        // such a pillar is named, whatever value the loop left it at.
        if (auto unfixed = unfixed_pillar(w.smoothed, false)) {
            write_parameters(*slots_, p);
            return end_check(w, std::move(*unfixed));
        }
    }
    const std::vector<double> place = placed.value_or(std::vector<double>(w.m, 0.0));
    // Where the loop settled and the smoothing already holds its
    // pillars where it puts them, the loop's step was this check's.
    if (w.k == 0 && w.settled && !w.cancelled && maths::moves_none_beyond_roundoff(p, place)) return finish_check(w);
    if (!maths::moves_none_beyond_roundoff(p, place)) {
        const bool chord = maths::moves_none_beyond_roundoff(p, place, kChordUlps);
        for (std::size_t j = 0; j < w.m; ++j) p[j] += place[j];
        write_parameters(*slots_, p);
        if (chord) {
            w.r = augmented_residuals(terms);
            refresh(*w.at, w.r, terms);
        }
        if (!chord || w.land_fresh || !rows_hold_at(*w.at, p, terms)) {
            // The quotes' rows are read again where the pillars now stand.
            auto built = check_system(w);
            if (!built) return end_check(w, std::move(built.error()));
            w.at = std::move(*built);
            drop_cancelled(*w.at, terms);
            w.r = w.at->residuals;
        }
        w.v = norm2(w.r);
    }
    return Turn::on;
}

JointSolve::Turn JointSolve::read_check_step(CheckWalk& w) {
    std::optional<std::size_t> loose;
    w.step = *confirming_step(*w.at, w.unread, false, w.terms, w.smoothed ? nullptr : &loose);
    // Without a smoothing, a direction the quotes' rows no longer read
    // at this point (a discount factor run toward zero, a pillar whose
    // only reading cancels where the quotes agree) leaves the optimum a
    // line no step can settle on: it is refused by that pillar.
    if (loose) {
        write_parameters(*slots_, w.p);
        return end_check(w, BootstrapError::unplaced_optimum(pillar_of(*slots_, *loose)));
    }
    if (maths::moves_none_beyond_roundoff(w.p, w.step)) return finish_check(w);
    return Turn::on;
}

JointSolve::Turn JointSolve::budget_verdict(CheckWalk& w) {
    const std::uint64_t max_iterations = w.settings.max_iterations;
    // A crawl that reads so from the start is refused where that shows,
    // as it would be where the budget runs out. Far steps followed along a
    // bending valley are no crawl: they grow until it straightens, and
    // follow_far_step bounds their growth.
    w.pace.record(longest_move(w.step));
    // Where the loop stopped on a step that grew across its first window,
    // the walk's own steps read it again: steps of a walk that escapes that
    // crawl shrink, or turn the walk far, within kWanderingSteps of them;
    // ones that still grow are that same crawl.
    const bool crawling_on =
        w.loop_crawled && w.pace.growing_over_first(static_cast<std::uint64_t>(kWanderingSteps) + 1);
    const bool following_far = w.far && longest_move(w.step) > kLongestStep;
    if ((w.pace.stalled_from_start() || crawling_on) && !following_far) {
        write_parameters(*slots_, w.p);
        return end_check(w, BootstrapError::unplaced_optimum(moved_most(*slots_, w.step)));
    }
    if (w.k + w.window >= max_iterations) w.paced.push_back(std::log(longest_move(w.step)));
    if (w.k < max_iterations) return Turn::on;
    // The budget stops a run still converging, which is named as
    // such. Where the window is long enough to read it, the pace at
    // which the step shrank across the window (the median of each
    // half, through the swings of steps about their line) tells it
    // from one that is not: a step that has stopped shrinking (a
    // crawl the linear model misreads, damped step by damped step)
    // reads no optimum double can place near the point.
    write_parameters(*slots_, w.p);
    if (w.window >= static_cast<std::uint64_t>(kWanderingSteps) &&
        !(shrink_per_step(w.paced) < maths::kLongestCrawl)) {
        return end_check(w, BootstrapError::unplaced_optimum(moved_most(*slots_, w.step)));
    }
    return end_check(w, BootstrapError::not_converged(moved_most(*slots_, w.step)));
}

JointSolve::Turn JointSolve::roundoff_verdict(CheckWalk& w) {
    const std::vector<double>& p = w.p;
    const std::vector<double>& step = w.step;
    // A step that no longer halves the last and moves nothing beyond the
    // round-off a Householder solve carries is that round-off: settled.
    if (w.previous && maths::moves_only_by_noise(p, *w.previous, step) &&
        maths::moves_none_beyond_roundoff(p, step, kSolveNoiseUlps)) {
        return finish_check(w);
    }
    // A step whose fall the residual norm cannot resolve is read against
    // the rows' own round-off: where it moves no parameter beyond what
    // one unit of round-off in the rows moves it by through the same
    // solve (ten times over), the point is as near its optimum as its
    // rows allow.
    w.unseen_fall = kGainUlps * kEpsilon * w.v + residual_noise(w.terms, w.r);
    const bool flat = std::max(model_gain(w.at->gradient, step), 0.0) / (2.0 * w.v) <= w.unseen_fall;
    if (!flat) return Turn::on;
    // Where the smoothing places the quotes' common shift, the spread net of
    // that shift is read from the same draws.
    const auto level = w.placing ? level_columns(*w.at, w.unread) : std::nullopt;
    // The draws stop once the step lies within their spread and, where
    // unsettled_quoted_part reads it (rows recorded at this point), its
    // quoted part within theirs: both tests only pass more easily with
    // further draws, so every verdict stands as after all of them.
    std::vector<double> quoted_part;
    if (level && (w.recorded_here || w.at->recorded_at == p)) {
        quoted_part = step;
        drop_common_shift(quoted_part, *level);
    }
    const auto settles = [&](std::span<const double> spread, const std::vector<double>* net) {
        return within_spread(p, step, spread) && (quoted_part.empty() || within_spread(p, quoted_part, *net, *level));
    };
    std::vector<double> net;
    const std::vector<double> spread = roundoff_spread(*w.at, p, step, w.unread, w.terms,
                                                       level.value_or(std::vector<char>{}), level ? &net : nullptr, settles);
    // Along a pillar a quote reads only faintly, the turn of its row's entry
    // over a step beyond a chord may match the rows' squares, which
    // rows_hold_at does not see: rows kept across the step read its landing
    // without that turn, and a step that lands as far past the optimum as it
    // started short of it reads as settled there, while rows recorded at the
    // landing send it back. Where rows recorded at the point read the
    // quotes' part unsettled by such a step, every landing and placement
    // records its own rows, and the verdict on that part is read from them.
    // (Draws stopped early only where that part settled, as it does after
    // all of them.)
    if (level && w.recorded_here && w.at->recorded_at == p) {
        w.land_fresh =
            !maths::moves_none_beyond_roundoff(p, step, kChordUlps) && !quoted_part_settled(p, step, *level, net);
    }
    const bool within = within_spread(p, step, spread);
    // Each draw is solved afresh, with its own cuts, so their gap
    // holds the solve's own error too, which is a share of the step
    // it solves for: a step within that gap that still moves some
    // parameter beyond a chord is carried on. Followed, it shrinks
    // to the optimum, or it wanders, and the optimum cannot be
    // placed in double.
    if (within && maths::moves_none_beyond_roundoff(p, step, kChordUlps)) {
        if (level) {
            if (const auto unsettled = unsettled_quoted_part(w, *level, net)) return *unsettled;
        }
        // Where the rows were read with cancelling terms the loop's
        // steps kept, the loop's point settled on other rows: this
        // step, though flat, is the one its own rows ask for.
        if (w.cancelled) take_flat_step(w.p, w.v, w.r, step, w.unseen_fall, w.terms);
        return finish_check(w);
    }
    if (within && !maths::moves_none_beyond_roundoff(p, step, kPlacedUlps)) {
        // Rows whose own round-off moves a parameter beyond a part in
        // 1e4 of its value cannot place the optimum in double.
        return refuse_unsettled(w);
    }
    return Turn::on;
}

std::optional<JointSolve::Turn> JointSolve::unsettled_quoted_part(CheckWalk& w, std::span<const char> level,
                                                                  std::span<const double> spread) {
    // A pillar a quote reads only faintly (a payment date whose discount
    // factor both legs share, up to the period's rate against the par rate)
    // has an entry that is the small difference of large terms: a move of a
    // chord shifts it by that part of the terms, not of itself, and rows kept
    // from there miss the move they ask of it. The step is read again from
    // rows recorded at this very point, once where the check's own steps
    // after it are short beside the loop's chord, and each time where they
    // are not (land_fresh).
    if ((!w.recorded_here || w.land_fresh) && w.at->recorded_at != w.p) {
        w.recorded_here = true;
        write_parameters(*slots_, w.p);
        auto built = check_system(w);
        if (!built) return end_check(w, std::move(built.error()));
        w.at = std::move(*built);
        drop_cancelled(*w.at, w.terms);
        w.r = w.at->residuals;
        w.v = norm2(w.r);
        return Turn::next;
    }
    // The common shift of the pillars the quotes read is the smoothing's to
    // place, and its round-off, which every such pillar shares, would hide
    // the quotes' own part of the step: each pillar's move is read net of
    // the shift, against the spread of its own part.
    if (!quoted_part_settled(w.p, w.step, level, spread)) return Turn::on;
    return std::nullopt;
}

JointSolve::Turn JointSolve::stall_verdict(CheckWalk& w) {
    // Steps the model reads as falling, whose landings have stopped
    // lowering the norm beyond its round-off and that no longer shrink,
    // cannot place the optimum: double holds no point nearer it than
    // where they wander.
    const bool fell = w.v < w.lowest - std::fmax(w.unseen_fall, kStalledFall * w.lowest);
    w.lowest = std::fmin(w.lowest, w.v);
    w.longest = longest_move(w.step);
    const bool shrank = w.longest < 0.5 * w.shortest;
    if (shrank || fell) w.shortest = w.longest;
    w.stalled = w.previous && !fell && !shrank ? w.stalled + 1 : 0;
    note_swing(w);
    if (w.stalled > kWanderingSteps || w.swinging) {
        const Turn carried = carry_to_swing_centre(w);
        if (carried != Turn::on) return carried;
    }
    if (w.stalled > kWanderingSteps) return refuse_unsettled(w);
    return Turn::on;
}

void JointSolve::note_swing(CheckWalk& w) {
    // Only a walk that has stalled, or was carried to a swing's centre, is
    // read for a swing: its points are kept from the first stalled step on.
    if (w.stalled == 0 && !w.swinging) {
        w.swung.clear();
        return;
    }
    if (w.swung.size() > kSwingPoints) w.swung.erase(w.swung.begin());
    w.swung.push_back(w.p);
}

JointSolve::Turn JointSolve::carry_to_swing_centre(CheckWalk& w) {
    // Plain steps that overshoot the optimum along one line, by more than
    // the way to it where the residuals' own curvature outweighs the rows'
    // squares, land shortened on its far side each time, nearer by a steady
    // ratio below zero: the norm cannot show their fall, yet the point they
    // swing about is where their series sums, c / (1 - c) of the last move on.
    if (w.swung.size() <= kSwingPoints) return Turn::on;
    std::array<std::vector<double>, kSwingPoints> moves;
    for (std::size_t i = 0; i < kSwingPoints; ++i) {
        moves[i].resize(w.m);
        for (std::size_t j = 0; j < w.m; ++j) moves[i][j] = w.swung[i + 1][j] - w.swung[i][j];
    }
    const auto before = maths::crawl_ratio(moves[0], moves[1]);
    const auto now = maths::crawl_ratio(moves[1], moves[2]);
    if (!before || !now || !(*now < 0.0) || !maths::steady_crawl(*before, *now)) return Turn::on;
    const double rest = *now / (1.0 - *now);
    for (std::size_t j = 0; j < w.m; ++j) w.trial[j] = w.p[j] + rest * moves[2][j];
    if (!placeable(w.trial)) return Turn::on;
    write_parameters(*slots_, w.trial);
    std::vector<double> landed_at = augmented_residuals(w.terms);
    const double u = norm2(landed_at);
    if (!(u < w.v)) {
        write_parameters(*slots_, w.p);
        return Turn::on;
    }
    std::vector<double> moved(w.m);
    for (std::size_t j = 0; j < w.m; ++j) moved[j] = w.trial[j] - w.p[j];
    w.p = w.trial;
    w.v = u;
    w.lowest = std::fmin(w.lowest, u);
    w.r = std::move(landed_at);
    w.swinging = true;
    w.swung.clear();
    w.stalled = 0;
    w.shortest = std::numeric_limits<double>::infinity();
    w.previous.reset();
    w.crawled.reset();
    w.plain = false;
    if (auto failed = reread(w, moved)) return end_check(w, std::move(*failed));
    return Turn::next;
}

JointSolve::Turn JointSolve::growth_verdict(CheckWalk& w) {
    // A step whose linear model puts some discount factor past double's
    // range asks for an optimum no curve can hold; so does one that
    // keeps growing as it is followed.
    w.receding = w.longest > kLongestStep && w.longest > w.last_longest ? w.receding + 1 : 0;
    w.last_longest = w.longest;
    for (std::size_t j = 0; j < w.m; ++j) w.trial[j] = w.p[j] + w.step[j];
    if (!w.far && !placeable(w.trial)) return refuse_unplaced(w);
    return Turn::on;
}

JointSolve::Turn JointSolve::follow_far_step(CheckWalk& w) {
    if (!(w.receding > kRecedingSteps || (w.far && w.longest > kLongestStep))) return Turn::on;
    const std::size_t m = w.m;
    const std::vector<double>& step = w.step;
    std::vector<double>& trial = w.trial;
    // A step that has grown each time it was followed, cut, is taken
    // whole where that lowers the objective, else its longest halving
    // that does: an optimum far from the point (a discount factor
    // many decades off, its valley bending on the way) is reached so,
    // where one that recedes is not, and is named. Where the optimum
    // lies so far off, the linear model of a step that overshoots it
    // may leave double's range while a halving of it stays inside.
    // Once followed far, a step that keeps growing is followed on while
    // the valley's bend accounts for its growth: an optimum in reach has
    // its step grow by a small share a landing and shrink once the valley
    // straightens, where one receding compounds its growth each landing.
    // The run is read from the last step that did not grow; one too short
    // to be followed far is read at the longest move it could have had.
    if (!w.far || w.receding == 0) {
        w.grown_from = w.longest;
        w.growth_start = w.k;
    }
    bool receding = false;
    if (w.far && w.receding > kRecedingSteps) {
        const auto run = static_cast<std::uint64_t>(w.receding);
        const double from = w.k - w.growth_start == run ? w.grown_from : kLongestStep;
        receding = w.longest > std::exp2(static_cast<double>(w.receding) / kBendingDoubling) * from;
    }
    std::optional<double> landed;
    std::vector<double> landed_at;
    for (double t = 1.0; !landed && !receding && t * w.longest >= kLongestStep; t *= 0.5) {
        for (std::size_t j = 0; j < m; ++j) trial[j] = w.p[j] + t * step[j];
        if (!placeable(trial)) continue;
        write_parameters(*slots_, trial);
        landed_at = augmented_residuals(w.terms);
        const double u = norm2(landed_at);
        if (u < w.v) {
            landed = t;
            w.v = u;
        }
    }
    if (!landed) return refuse_unplaced(w);
    std::vector<double> moved(m);
    for (std::size_t j = 0; j < m; ++j) moved[j] = *landed * step[j];
    // Once followed far, the steps that grew are counted on
    // across landings, from the step first followed so.
    if (!w.far) w.receding = 0;
    w.far = w.far || *landed < 1.0;
    w.p = trial;
    w.r = std::move(landed_at);
    w.previous = step;
    w.plain = false;
    if (auto failed = reread(w, moved)) return end_check(w, std::move(*failed));
    return Turn::next;
}

JointSolve::Turn JointSolve::land_plain_step(CheckWalk& w) {
    const std::size_t m = w.m;
    const LeastSquaresTerms& terms = w.terms;
    const std::vector<double>& step = w.step;
    std::vector<double>& trial = w.trial;
    // Where the residuals' own curvature is not small beside the rows'
    // squares, each step repeats the last along its line, shrunk by a
    // steady ratio: once two ratios in a row agree, the rest of the
    // series is summed into this step, as the settle loop does.
    const auto ratio = w.previous && w.plain ? maths::crawl_ratio(*w.previous, step) : std::nullopt;
    const bool crawling = ratio && !maths::moves_none_beyond_roundoff(w.p, step, kSolveNoiseUlps);
    const bool summing = crawling && w.crawled && maths::steady_crawl(*w.crawled, *ratio);
    w.crawled = crawling && !summing ? ratio : std::nullopt;
    // Carried on while a step, shortened where it must be, lowers the
    // objective; a step whose whole fall the residual norm cannot resolve
    // (a parameter crawling to an optimum whose residuals are not small)
    // may land above it by the norm's round-off, never beyond the step's
    // whole reach |J step|: a landing worse than that means the linear
    // model was wrong.
    w.reach = within_reach(summing ? maths::crawl_sum(*w.previous, step, *ratio) : step, w.furthest);
    const double noise = residual_noise(terms, w.r);
    w.hair = kGainUlps * kEpsilon * w.v + noise;
    // The objective's slope along `reach` where the step starts, -|J reach|^2.
    w.gain = std::max(model_gain(w.at->gradient, w.reach), 0.0);
    w.from = w.p;
    bool landed = false;
    bool whole = false;
    double taken = 0.0;
    double t = 1.0;
    for (int halving = 0; halving <= kShortenings && !landed; ++halving, t *= 0.5) {
        // The fall of the norm the linear model gives: |J step|^2 / 2v.
        const double fall = t * w.gain / (2.0 * w.v);
        const double ceiling = fall <= w.hair ? w.v + w.hair + std::sqrt(t * w.gain) : w.v;
        for (std::size_t j = 0; j < m; ++j) trial[j] = w.from[j] + t * w.reach[j];
        write_parameters(*slots_, trial);
        std::vector<double> landed_at = augmented_residuals(terms);
        const double u = norm2(landed_at);
        if (u < ceiling) {
            w.p = trial;
            w.v = u;
            w.r = std::move(landed_at);
            landed = true;
            whole = halving == 0;
            taken = t;
        }
    }
    if (landed && w.longest > w.furthest && w.previous && follows_line(*w.previous, step)) {
        // A shortened landing keeps the reach it took.
        if (!whole) {
            w.furthest = std::fmax(kLongestStep, taken * w.furthest);
        } else if (++w.cut_landings > kRecedingSteps) {
            w.furthest *= 2.0;
        }
    } else {
        w.cut_landings = 0;
        w.furthest = kLongestStep;
    }
    if (!landed) return land_damped_step(w);
    w.previous = step;
    w.plain = whole && !summing;
    if (auto failed = reread(w, summing ? std::span<const double>(w.reach) : std::span<const double>(step))) {
        return end_check(w, std::move(*failed));
    }
    return whole ? Turn::on : Turn::next;
}

JointSolve::Turn JointSolve::land_damped_step(CheckWalk& w) {
    write_parameters(*slots_, w.p);
    // A step within the round-off a Householder solve carries is that
    // round-off: the point is settled.
    if (maths::moves_none_beyond_roundoff(w.p, w.step, kSolveNoiseUlps)) return finish_check(w);
    // Far from the optimum, along a curved valley, the Gauss-Newton
    // line leaves the valley however short: a damped step turns toward
    // the descent the gradient shows, and is taken where it lowers the
    // objective; only where no damping does is the optimum out of reach.
    if (damped_landing(*w.at, w.p, w.v, w.r, w.damping, w.terms)) {
        // Read again as after the plain step, which moves no less.
        w.previous.reset();
        w.crawled.reset();
        if (auto failed = reread(w, w.step)) return end_check(w, std::move(*failed));
        return Turn::next;
    }
    return end_check(w, BootstrapError::unplaced_optimum(moved_most(*slots_, w.step)));
}

JointSolve::Turn JointSolve::step_back_from_overshoot(CheckWalk& w) {
    const std::size_t m = w.m;
    std::vector<double>& trial = w.trial;
    const double v = w.v;
    // Where the residuals' own curvature is not small beside the rows'
    // squares, a full Gauss-Newton step overshoots the optimum along its
    // line, by more than the way to it where that curvature exceeds the
    // squares', and plain steps swing about it further each time; close
    // to it the norm cannot show the overshoot. The objective's slope
    // along the step, read by adjoints where it landed, shows it at any
    // scale: where it has turned upward the step goes back to where the
    // slope, taken as linear between its ends, is zero.
    // A slope turned so steeply that the way back is shorter than the
    // shortest halving is no overshoot along the line but the curvature
    // of a heavier row across it, which the next step corrects.
    const double turned = -model_gain(w.at->gradient, w.reach);
    if (!(turned > 0.0 && w.gain > 0.0)) return Turn::next;
    const double back = w.gain / (w.gain + turned);
    if (!(back >= std::ldexp(1.0, -kShortenings))) return Turn::next;
    for (std::size_t j = 0; j < m; ++j) trial[j] = w.from[j] + back * w.reach[j];
    write_parameters(*slots_, trial);
    std::vector<double> short_of = augmented_residuals(w.terms);
    const double u = norm2(short_of);
    const double ceiling = back * w.gain / (2.0 * v) <= w.hair ? v + w.hair : v;
    if (!(u < ceiling)) {
        write_parameters(*slots_, w.p);
        return Turn::next;
    }
    w.p = trial;
    w.v = u;
    w.r = std::move(short_of);
    std::vector<double> moved(m);
    for (std::size_t j = 0; j < m; ++j) moved[j] = (back - 1.0) * w.reach[j];
    if (auto failed = reread(w, moved)) return end_check(w, std::move(*failed));
    return Turn::next;
}

std::expected<void, BootstrapError> JointSolve::confirm_optimum(const LmSettings& settings,
                                                                const LeastSquaresTerms& terms,
                                                                std::vector<std::vector<double>>* rows_at_solution) {
    CheckWalk w(settings, terms, rows_at_solution);
    if (open_check(w) == Turn::end || settled_by_loop(w) == Turn::end) return std::move(w.verdict);
    begin_walk(w);
    // One step of the walk: each stage goes on to the next, ends the step,
    // or ends the check with its verdict.
    static constexpr std::array kStages = {
        &JointSolve::place_smoothed_pillars, &JointSolve::read_check_step, &JointSolve::budget_verdict,
        &JointSolve::roundoff_verdict,       &JointSolve::stall_verdict,   &JointSolve::growth_verdict,
        &JointSolve::follow_far_step,        &JointSolve::land_plain_step, &JointSolve::step_back_from_overshoot,
    };
    for (w.k = 0;; ++w.k) {
        for (const auto stage : kStages) {
            const Turn turn = (this->*stage)(w);
            if (turn == Turn::end) return std::move(w.verdict);
            if (turn == Turn::next) break;
        }
    }
}

namespace {

std::expected<PiecewiseDiscountCurve, BootstrapError> curve_from_factors(
    Date reference_date, const std::vector<std::pair<Date, double>>& nodes, Interpolation interpolation) {
    auto curve = PiecewiseDiscountCurve::from_discount_factors(reference_date, nodes, interpolation);
    if (!curve) return std::unexpected(no_starting_curve(curve.error().display()));
    return std::move(*curve);
}

// Why the flat starting curve could not be built, named by the helper behind
// it: a pillar on or before the reference date, else the quote whose seed
// rate lies furthest out (the one that carried the average rate beyond any
// discount factor).
BootstrapError unusable_flat_seed(Date reference_date, std::span<const SharedHelper> helpers,
                                  const BootstrapError& cause) {
    const SharedHelper* furthest = nullptr;
    double furthest_rate = -1.0;
    for (const SharedHelper& helper : helpers) {
        const Date pillar = helper->pillar_date();
        if (!(reference_date < pillar)) return pillar_not_after_reference(*helper, reference_date);
        const double tau = static_cast<double>(pillar - reference_date) / 365.0;
        const double rate = std::fabs(helper->seed_log_df(reference_date) / tau);
        const double measure = std::isfinite(rate) ? rate : std::numeric_limits<double>::infinity();
        if (furthest == nullptr || measure > furthest_rate) {
            furthest = &helper;
            furthest_rate = measure;
        }
    }
    if (furthest == nullptr) return cause;
    return no_solution_for(**furthest, cause.text);
}

}  // namespace

std::expected<PiecewiseDiscountCurve, BootstrapError> seed_curve_on_grid(Date reference_date,
                                                                         std::span<const Date> grid,
                                                                         std::span<const SharedHelper> helpers,
                                                                         const PiecewiseDiscountCurve* warm_start,
                                                                         Interpolation interpolation,
                                                                         const YieldCurve* base) {
    std::vector<std::pair<Date, double>> nodes;
    nodes.reserve(grid.size());
    // A grid date on or before the reference date is refused with the
    // curve below, not read off the base.
    const auto less_base = [&](Date d) {
        return base && reference_date < d ? base->log_discount(d).value() : 0.0;
    };
    if (warm_start) {
        for (Date d : grid) nodes.emplace_back(d, std::exp(warm_start->log_df(d).value() - less_base(d)));
    } else {
        double sum = 0.0;
        std::size_t count = 0;
        for (const auto& helper : helpers) {
            const Date pillar = helper->pillar_date();
            if (pillar <= reference_date) continue;
            const double tau = static_cast<double>(pillar - reference_date) / 365.0;
            sum += -helper->seed_log_df(reference_date) / tau;
            ++count;
        }
        const double zbar = count > 0 ? sum / static_cast<double>(count) : 0.0;
        for (Date d : grid) {
            nodes.emplace_back(d, std::exp(-zbar * static_cast<double>(d - reference_date) / 365.0 - less_base(d)));
        }
        auto seeded = curve_from_factors(reference_date, nodes, interpolation);
        if (!seeded) return std::unexpected(unusable_flat_seed(reference_date, helpers, seeded.error()));
        return seeded;
    }
    return curve_from_factors(reference_date, nodes, interpolation);
}

std::expected<PiecewiseDiscountCurve, BootstrapError> seed_flat_layer(Date reference_date, std::span<const Date> grid,
                                                                      Interpolation interpolation) {
    std::vector<std::pair<Date, double>> nodes;
    nodes.reserve(grid.size());
    for (Date d : grid) nodes.emplace_back(d, 1.0);
    return curve_from_factors(reference_date, nodes, interpolation);
}

namespace {

std::expected<void, BootstrapError> check_custom_pillars(const CalibrationSystem& system) {
    if (!system.pillars) return {};
    const auto& pillars = *system.pillars;
    const Date reference = system.reference_date();
    if (pillars.empty()) return std::unexpected(BootstrapError::invalid_pillars("empty pillar list"));
    for (Date d : pillars) {
        if (d <= reference) {
            return std::unexpected(BootstrapError::invalid_pillars(fmt::format(
                "pillar {} is on or before the reference date {}", d.to_string(), reference.to_string())));
        }
    }
    for (std::size_t i = 1; i < pillars.size(); ++i) {
        if (pillars[i] == pillars[i - 1]) {
            return std::unexpected(BootstrapError::invalid_pillars(fmt::format("duplicate pillar {}", pillars[i].to_string())));
        }
        if (pillars[i] < pillars[i - 1]) {
            return std::unexpected(
                BootstrapError::invalid_pillars(fmt::format("pillars not ascending at {}", pillars[i].to_string())));
        }
    }
    return {};
}

const PiecewiseDiscountCurve* warm_slot(const std::optional<CalibratedCurves>& warm, const CurveRole& role) {
    if (!warm) return nullptr;
    for (const auto& slot : warm->slots) {
        if (slot.role == role) return &slot.curve;
    }
    return nullptr;
}

}  // namespace

namespace {

// The lowest smoothing at which the loop reads a smoothing's pull beside the
// quotes' round-off, relative to the weighted rows' own scale (1).
constexpr double kLimitFloor = 1e-14;
// The highest smoothing the limit is sought at.
constexpr double kLimitCeiling = 1e-6;
// How far two fits a hundredfold apart in smoothing may move a log discount
// factor for the lower to be the limit.
constexpr double kLimitMove = 1e-12;

// The weights and the smoothing of a fit that is not exact, each divided by
// the power of two at or below the largest weight: the quotes' rows then stand
// at the scale of their own units, the heaviest between one and two. Where a
// weight's share falls below double's normal range (it would keep fewer
// digits than the rows it weighs, or none) the balance between the weights
// cannot be held and the fit is refused, naming that weight. A
// positive smoothing whose share underflows is as small beside the weights as
// double can tell: it is held at the smallest positive number, where it still
// fixes what only it fixes. A share that overflows is returned as infinite.
std::expected<std::pair<std::vector<double>, std::optional<double>>, BootstrapError> weight_shares(
    std::span<const double> weights, std::optional<double> smoothing) {
    const double largest = weights.empty() ? 1.0 : *std::max_element(weights.begin(), weights.end());
    const int exponent = std::ilogb(largest);
    std::vector<double> shares(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        shares[i] = std::ldexp(weights[i], -exponent);
        if (!(shares[i] >= std::numeric_limits<double>::min())) {
            return std::unexpected(BootstrapError::unscalable_objective(fmt::format(
                "the helper weight {} beside the largest weight {} has a share of the objective below double's "
                "normal range",
                exponent_notation(weights[i]), exponent_notation(largest))));
        }
    }
    if (!smoothing) return std::pair{std::move(shares), smoothing};
    double share = std::ldexp(*smoothing, -exponent);
    if (*smoothing > 0.0 && !(share > 0.0)) share = std::numeric_limits<double>::denorm_min();
    return std::pair{std::move(shares), std::optional<double>(share)};
}

// The first pillar whose discount factor overflows or underflows, if any.
std::optional<Date> unreadable_pillar(std::span<const CurveSlot> slots) {
    for (const CurveSlot& slot : slots) {
        for (std::size_t k = 0; k < slot.curve.pillar_count(); ++k) {
            const double df = std::exp(slot.curve.pillar_log_df(k).value());
            if (!std::isfinite(df) || !(df >= std::numeric_limits<double>::min())) {
                return slot.curve.dates()[slot.curve.pillar_node(k)];
            }
        }
    }
    return std::nullopt;
}

// Whether the quotes' rows at a point leave unread some direction the
// smoothing rows leave free: per slot of three pillars or more, its zero
// rates moved along a line by index (the two directions its second
// differences do not read), per smaller slot each of its pillars. Rows and
// smoothing together leave a direction free only where the rows leave one of
// these, so this reads in a few columns what the whole stack would.
bool smoothing_line_unread(std::span<const CurveSlot> slots, std::span<const std::vector<double>> rows) {
    struct Direction {
        std::size_t first = 0;
        std::vector<double> along;
    };
    std::vector<Direction> directions;
    std::size_t offset = 0;
    for (const CurveSlot& slot : slots) {
        const PiecewiseDiscountCurve& curve = slot.curve;
        const std::size_t count = curve.pillar_count();
        const auto tau = [&](std::size_t j) { return curve.taus()[curve.pillar_node(j)]; };
        if (count >= 3) {
            Direction level{offset, std::vector<double>(count)};
            Direction slope{offset, std::vector<double>(count)};
            for (std::size_t j = 0; j < count; ++j) {
                level.along[j] = -tau(j);
                slope.along[j] = -tau(j) * static_cast<double>(j) / static_cast<double>(count - 1);
            }
            directions.push_back(std::move(level));
            directions.push_back(std::move(slope));
        } else {
            for (std::size_t j = 0; j < count; ++j) directions.push_back({offset + j, {1.0}});
        }
        offset += count;
    }
    std::vector<std::vector<double>> read(rows.size(), std::vector<double>(directions.size(), 0.0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t d = 0; d < directions.size(); ++d) {
            const Direction& direction = directions[d];
            double sum = 0.0;
            for (std::size_t j = 0; j < direction.along.size(); ++j) sum += rows[i][direction.first + j] * direction.along[j];
            read[i][d] = sum;
        }
    }
    return maths::first_unresolved_unknown(read, {}, directions.size()).has_value();
}

// The largest move of a log discount factor between two fits of one system.
double largest_move(const std::vector<CurveSlot>& a, const std::vector<CurveSlot>& b) {
    const std::vector<double> x = read_parameters(a);
    const std::vector<double> y = read_parameters(b);
    double moved = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) moved = std::fmax(moved, std::fabs(x[j] - y[j]));
    return moved;
}

// The fit at the smoothing given, reached from a raised one where the loop
// cannot start there: the fit at the lowest smoothing from
// max(100 times the one given, kLimitFloor) up to kLimitCeiling, a
// hundredfold at a time, that fits from `start`; then the smoothing lowered a
// hundredfold at a time down to the one given, each fit starting from the one
// before it, so the loop always starts within the move a hundredfold makes.
// Where two fits a hundredfold apart move no log discount factor beyond
// kLimitMove, the lower is the limit as the smoothing shrinks (the fit moves
// with the smoothing's square) and is the fit at every smoothing below it;
// where a lowered fit fails, the last fit is taken only where it is that
// limit. None otherwise.
std::optional<std::vector<CurveSlot>> smoothing_limit(const std::vector<CurveSlot>& start,
                                                      std::span<const SharedHelper> helpers,
                                                      const SolveContext& context,
                                                      const std::set<std::string, std::less<>>& self_discounting,
                                                      const LmSettings& settings, const LeastSquaresTerms& terms) {
    if (!terms.smoothing || !(*terms.smoothing > 0.0) || !(*terms.smoothing < kLimitCeiling / 100.0)) return std::nullopt;
    const double given = *terms.smoothing;
    const auto fit_at = [&](const std::vector<CurveSlot>& from, double smoothing) -> std::optional<std::vector<CurveSlot>> {
        std::vector<CurveSlot> slots = from;
        LeastSquaresTerms raised = terms;
        raised.smoothing = smoothing;
        raised.refuse_unfixed = false;
        raised.stop_unpaced = true;
        JointSolve solve(slots, nullptr, helpers, context, self_discounting);
        if (!solve.run_lm(settings, raised) || unreadable_pillar(slots)) return std::nullopt;
        return slots;
    };
    double smoothing = std::fmax(given * 100.0, kLimitFloor);
    std::optional<std::vector<CurveSlot>> fit;
    for (; smoothing <= kLimitCeiling && !fit; smoothing *= 100.0) fit = fit_at(start, smoothing);
    if (!fit) return std::nullopt;
    smoothing /= 100.0;
    // The fit a hundredfold above `fit`, once there is one.
    std::optional<std::vector<CurveSlot>> above;
    while (smoothing > given) {
        const double lower = std::fmax(smoothing / 100.0, given);
        auto next = fit_at(*fit, lower);
        if (!next) {
            if (!above && smoothing * 100.0 <= kLimitCeiling) above = fit_at(*fit, smoothing * 100.0);
            if (above && largest_move(*above, *fit) <= kLimitMove) return fit;
            return std::nullopt;
        }
        if (lower == smoothing / 100.0 && largest_move(*fit, *next) <= kLimitMove) return next;
        above = std::move(fit);
        fit = std::move(next);
        smoothing = lower;
    }
    return fit;
}

// The largest smoothing, relative to the largest weight, that a fit is solved
// at: some ten times the largest that every list must fit at. Far above it
// the smoothing's residuals carry round-off (its weight times that of the
// pillars' zero rates) beyond the quotes' own, so no fall of the quotes'
// residuals could be read, while the fit stands on the straight line of zero
// rates the smoothing leaves, where the quotes place it: the fit there moves
// from its limit as the square of the smoothing's reciprocal.
const double kHeldSmoothing = std::ldexp(1.0, 30);
// The smoothing, below kHeldSmoothing, whose fit shows how far the fit at
// kHeldSmoothing still lies from that limit: a 16384th of the move between
// them.
const double kHeldBelow = std::ldexp(1.0, 23);
// The move between those two fits within which the fit at kHeldSmoothing is
// the limit, to a part in 1e12 of a log discount factor.
constexpr double kHeldMove = 1e-8;

std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> least_squares_fit(
    const CalibrationSystem& system, const LmSettings& settings, bool jacobian, std::optional<double> held);

}  // namespace

std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> calibrate_ls(
    const CalibrationSystem& system, const LmSettings& settings, bool jacobian) {
    return least_squares_fit(system, settings, jacobian, std::nullopt);
}

namespace {

// The fit of calibrate_ls; with `held`, its smoothing read at that share of
// the largest weight in place of its own.
std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> least_squares_fit(
    const CalibrationSystem& system, const LmSettings& settings, bool jacobian, std::optional<double> held) {
    if (auto pillars = check_custom_pillars(system); !pillars) return std::unexpected(pillars.error());
    const auto& groups = system.forward_groups();
    if (system.discount_helpers().empty()) {
        if (groups.empty()) return std::unexpected(BootstrapError::no_helpers());
        if (groups.size() >= 2) return std::unexpected(BootstrapError::no_discount_helpers());
    }
    if (auto valid = system.validate_peers(); !valid) return std::unexpected(valid.error());
    // Every helper reads base x layer from the reference date on.
    if (system.base && system.reference_date() < system.base->earliest_readable_date()) {
        return std::unexpected(
            BootstrapError::unreadable_base(system.base->earliest_readable_date(), system.reference_date()));
    }
    const std::vector<SharedHelper> listed = system.flat_helpers();
    if (auto dated = check_helper_references(system.reference_date(), listed, system.fixings()); !dated) {
        return std::unexpected(dated.error());
    }
    // A helper projects on its discount curve when it pins that curve, its
    // index discounts itself, or its one forward curve is the only curve.
    const bool forward_alone = system.discount_helpers().empty() && groups.size() == 1;
    const auto one_curve = [&](const RateHelper& helper) {
        const CurveRole role = helper.pillar_curve();
        return role.is_discount() || forward_alone || system.self_discounting().contains(role.name);
    };
    if (auto reachable = check_reachable_quotes(listed, one_curve); !reachable) return std::unexpected(reachable.error());
    if (auto distinct = check_one_quote_per_instrument(listed, system.discount_helpers().size()); !distinct) {
        return std::unexpected(distinct.error());
    }

    // One curve over a base is a layer that starts where the quotes' own
    // curve puts it over that base, as a curve alone starts where they put
    // it: so a flat base starts, and ends, where no base does.
    const bool one_slot = groups.size() + (system.discount_helpers().empty() ? 0 : 1) == 1;
    const bool layered = system.base && one_slot;
    std::optional<CalibratedCurves> warm;
    if ((!system.base || layered) && !system.has_co_solved_reads()) {
        if (!system.base) {
            if (auto staged = calibrate_staged(system, true)) warm = std::move(*staged);
        } else {
            CalibrationSystem alone = system;
            alone.base = nullptr;
            if (auto staged = calibrate_staged(alone, true)) warm = std::move(*staged);
        }
    }

    const Date reference = system.reference_date();
    std::vector<CurveSlot> slots;
    std::vector<SharedHelper> helpers;
    std::vector<double> weights;
    std::vector<Date> solved_at;
    const auto add_slot = [&](std::span<const SharedHelper> group, std::span<const double> group_weights,
                              CurveRole role, std::string label) -> std::expected<void, BootstrapError> {
        const std::vector<Date> grid = system.grid_for(group);
        auto seed = system.base && !layered
                        ? seed_flat_layer(reference, grid, system.interpolation())
                        : seed_curve_on_grid(reference, grid, group, warm_slot(warm, role), system.interpolation(),
                                             system.base.get());
        if (!seed) return std::unexpected(std::move(seed.error()));
        auto turned = with_helper_turns(std::move(*seed), group);
        if (!turned) return std::unexpected(std::move(turned.error()));
        auto shaped = system.shape_slot(std::move(*turned));
        if (!shaped) return std::unexpected(std::move(shaped.error()));
        slots.push_back({std::move(*shaped), std::move(role), std::move(label)});
        helpers.insert(helpers.end(), group.begin(), group.end());
        weights.insert(weights.end(), group_weights.begin(), group_weights.end());
        const std::vector<Date> own = solved_pillar_dates(group);
        solved_at.insert(solved_at.end(), own.begin(), own.end());
        return {};
    };
    if (!system.discount_helpers().empty()) {
        if (auto added = add_slot(system.discount_helpers(), system.discount_weights(), CurveRole::discount(),
                                  "discount");
            !added) {
            return std::unexpected(added.error());
        }
    }
    for (const auto& [name, group] : groups) {
        if (auto added = add_slot(group, system.forward_weights().at(name), CurveRole::forward(name), name); !added) {
            return std::unexpected(added.error());
        }
    }

    const auto offsets = slot_offsets(slots);
    const std::size_t n = helpers.size();
    const std::size_t m = offsets.total;
    const SolveContext context = SolveContext::of(system);
    // One solve reads what the helpers read, for the refusal below and for
    // the check of the point it returns.
    JointSolve solve(slots, nullptr, helpers, context, system.self_discounting());
    {
        // A pillar no quote reads and the smoothing does not hold is free at
        // any quotes: such a list is refused naming it, whatever route would
        // solve it. Fewer quotes than pillars without a smoothing: a
        // smoothing is the advice, unless some pillar would stay free under
        // one too, which is then named instead.
        if (n < m && !system.smoothing) {
            if (auto unfixed = solve.unfixed_even_if_smoothed()) return std::unexpected(std::move(*unfixed));
            return std::unexpected(BootstrapError::under_determined(n, m));
        }
        if (auto unfixed = solve.unfixed_pillar(system.smoothing.value_or(0.0) > 0.0, false)) {
            return std::unexpected(std::move(*unfixed));
        }
    }

    // A weight sets its helper's share of the objective and nothing else, so
    // the solve reads the weights at one scale whatever the caller's: an
    // exactly determined list is its quotes whatever its weights (each
    // residual held in its own quote units, as the bootstrap holds it), and
    // any other list is solved with its weights and its smoothing divided by
    // the power of two at or below the largest weight, which leaves its
    // optimum where it was while no common scale can pass a stop at the start
    // point or push one below round-off. The division is exact, so weights
    // and smoothing scaled together by a power of two give the same fit and
    // Jacobian bit for bit, whatever their scale. A zero smoothing weight adds
    // nothing to the objective.
    const bool smoothed = system.smoothing.value_or(0.0) > 0.0;
    const bool exact = n == m && !smoothed;
    std::vector<double> shares(weights.size(), 1.0);
    LeastSquaresTerms terms;
    if (exact) {
        terms.smoothing = system.smoothing;
    } else {
        auto scaled = weight_shares(weights, system.smoothing);
        if (!scaled) return std::unexpected(std::move(scaled.error()));
        shares = std::move(scaled->first);
        terms.smoothing = held ? held : scaled->second;
    }
    // A smoothing so large beside the weights that its fit is its limit, the
    // quotes' fit on the straight line the smoothing leaves, is solved at
    // kHeldSmoothing, where its residuals' round-off stays below the quotes',
    // once a fit below that shows the limit reached.
    if (terms.smoothing && !(*terms.smoothing <= kHeldSmoothing)) {
        auto below = least_squares_fit(system, settings, false, kHeldBelow);
        auto limit = least_squares_fit(system, settings, jacobian, kHeldSmoothing);
        if (!limit || (below && largest_move(below->first.slots, limit->first.slots) <= kHeldMove)) return limit;
        const double largest = *std::max_element(weights.begin(), weights.end());
        return std::unexpected(BootstrapError::unscalable_objective(fmt::format(
            "the smoothing {} beside the largest helper weight {} puts the curve on the straight line of zero rates "
            "it leaves, where double cannot read the quotes' fit beside its round-off, and the fits at smaller "
            "smoothings do not yet show that line",
            exponent_notation(*system.smoothing), exponent_notation(largest))));
    }
    terms.weights = std::span<const double>(shares);
    terms.inexact = !exact;
    terms.refuse_unfixed = !exact;

    const std::vector<CurveSlot> start = slots;
    std::vector<std::vector<double>> rows;
    auto solved = solve.run_lm(settings, terms, &rows);
    // A fit whose discount factors leave double precision is no fit: the
    // direction that carried them there is one no quote reads.
    if (solved) {
        if (const auto beyond = unreadable_pillar(slots)) solved = std::unexpected(BootstrapError::not_converged(*beyond));
    }
    // Whatever route reached it, a point of a fit that is not exact is
    // returned only at its objective's optimum; a point the loop could not
    // settle is carried on from where it stopped.
    if (solved && terms.inexact) solved = solve.confirm_optimum(settings, terms, &rows);
    if (!solved && solved.error().kind == BootstrapError::Kind::NotConverged && terms.inexact) {
        // `rows`, where the loop left any, were recorded at the very point it
        // stopped at, which the check reads.
        auto carried = solve.confirm_optimum(settings, terms, &rows);
        if (!carried && !solve.refused_a_runaway()) {
            // A smoothing too small for the loop to tell its pull from the
            // quotes' round-off, from a start far from its optimum, is reached
            // from a raised one lowered step by step, or its limit as it
            // shrinks is taken where the fits show it. A point refused as a
            // runaway is not: at that smoothing its optimum lies beyond what
            // double holds from any start, and its refusal costs no more than
            // a fit.
            if (auto limit = smoothing_limit(start, helpers, context, system.self_discounting(), settings, terms)) {
                slots = std::move(*limit);
                carried = solve.confirm_optimum(settings, terms, &rows);
            }
        }
        solved = std::move(carried);
    }
    if (!solved) return std::unexpected(std::move(solved.error()));
    if (const auto beyond = unreadable_pillar(slots)) {
        return std::unexpected(terms.inexact ? BootstrapError::unplaced_optimum(*beyond)
                                             : BootstrapError::not_converged(*beyond));
    }
    // A monotone-convex point where the bound holds some quote still against
    // a pillar it reads at other values may leave a direction to nothing
    // there: no Gauss-Newton step reads an optimum along it, and the point is
    // refused naming its pillar.
    const bool bounded = terms.inexact && n > 0 && solve.reads_by_bounds();
    if ((jacobian || bounded) && rows.empty() && n > 0) {
        // The loop did not record at the point it returned (it stopped on
        // the residual norm, or never iterated): the rows are recorded here.
        std::vector<PiecewiseDiscountCurve> scratch = solve.scratch_copies();
        auto built = solve.build_jacobian_and_residuals(scratch);
        if (!built) return std::unexpected(std::move(built.error()));
        rows = std::move(built->first);
    }
    // With a smoothing, only the few directions its rows leave free are read
    // first: the whole stack, read only where one of them is unread, names
    // the pillar.
    if (bounded && (!smoothed || smoothing_line_unread(slots, rows))) {
        const std::vector<double> none;
        if (auto unfixed = solve.unresolved_at_point(rows, none, smoothed)) return std::unexpected(std::move(*unfixed));
    }
    for (CurveSlot& slot : slots) slot.curve.mark_solved();
    const std::vector<std::string> telescoping = system.self_discounting_indices();
    CalibratedCurves bundle;
    bundle.slots = std::move(slots);
    bundle.telescoping = telescoping;
    if (!jacobian) return std::pair{std::move(bundle), CalibrationJacobian{}};
    auto solved_jacobian =
        calibration_jacobian_with(bundle.slots, helpers, rows, m, terms.smoothing, terms.weights, solved_at);
    if (!solved_jacobian) return std::unexpected(std::move(solved_jacobian.error()));
    return std::pair{std::move(bundle), std::move(*solved_jacobian).with_telescoping(telescoping)};
}

}  // namespace

}  // namespace zadezozad::curves
