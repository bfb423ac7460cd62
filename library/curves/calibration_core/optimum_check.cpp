#include "curves/calibration_core/least_squares.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "maths/householder_reduction.hpp"
#include "maths/stacked_least_squares.hpp"
#include "maths/wide_least_squares.hpp"
#include "maths/settled_step.hpp"
#include "curves/calibration_core/fixed_pillars.hpp"
#include "curves/days_in_double.hpp"
#include "curves/calibration_core/least_squares_internals.hpp"

namespace zadezozad::curves {

using namespace least_squares_detail;

namespace {

// Units of round-off of a row's target within which the drift of rows read a
// chord of steps back, read as a move of that target, leaves them to be read
// at a point: where one unit moves a settled step by at most kSettledUlps,
// these move it by at most kSolveNoiseUlps, what a step that stops halving
// may keep moving by and still be read as the solve's own noise.
constexpr double kDriftUlps = kSolveNoiseUlps / maths::kSettledUlps;
// The moves a swing's ratio is read over: two ratios, one step apart.
constexpr std::size_t kSwingPoints = 3;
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

// The pillar nearest the first day some slot's curve gives no discount
// factor in double, the slots read in turn: a curve between its pillars may
// reach past what its pillars' factors hold. None where every day of each
// holds one.
std::optional<Date> pillar_by_day_outside_double(std::span<const CurveSlot> slots) {
    for (const CurveSlot& slot : slots) {
        const auto day = first_day_outside_double(slot.curve);
        if (!day) continue;
        std::optional<Date> nearest;
        std::int64_t gap = std::numeric_limits<std::int64_t>::max();
        for (const Date pillar : slot.curve.pillar_dates()) {
            const std::int64_t apart = pillar > *day ? pillar - *day : *day - pillar;
            if (apart < gap) {
                gap = apart;
                nearest = pillar;
            }
        }
        if (nearest) return nearest;
    }
    return std::nullopt;
}


}  // namespace

namespace {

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

}  // namespace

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
    landed_below(trial, p, v, r, v + unseen_fall, terms);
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
        if (landed_below(trial, p, v, r, v, terms)) {
            damping = lambda;
            return true;
        }
    }
    write_parameters(*slots_, p);
    return false;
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
    // The pillar moved furthest by the first far step no halving of which
    // landed lower: the plain steps tried in its place either reach the
    // optimum or end the check refused by that pillar.
    std::optional<Date> unlanded_far;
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
    return accept_point(w);
}

JointSolve::Turn JointSolve::accept_point(CheckWalk& w) {
    // A fit's curves are read on every day they span: one that leaves double
    // between its pillars prices those days at a factor of 0 or infinity.
    if (const auto pillar = pillar_by_day_outside_double(*slots_)) {
        return end_check(w, BootstrapError::unplaced_optimum(*pillar));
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
    return accept_point(w);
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
    // A walk begun past a far step no halving of which landed crawls at its
    // reach along a valley that bends, its step long beside each landing
    // until the valley straightens and a far step lands: its first window
    // reads no shrinking step, yet it may still turn far within the budget;
    // where it does not, refused_far names that far step.
    const bool stalled = w.pace.stalled_from_start() && !w.unlanded_far;
    if ((stalled || crawling_on) && !following_far) {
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
    std::optional<std::vector<double>> below = residuals_below(w.terms, w.v, w.r);
    const double u = below ? norm2(*below) : std::numeric_limits<double>::infinity();
    if (!(u < w.v)) {
        write_parameters(*slots_, w.p);
        return Turn::on;
    }
    std::vector<double> landed_at = std::move(*below);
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
    if (!landed) {
        // A far step whose valley bends sharply enough that no halving of
        // a unit or more lands lower leaves the optimum in reach of shorter
        // landings along it; only one whose growth shows it receding is
        // refused here.
        if (receding) return refuse_unplaced(w);
        if (!w.unlanded_far) w.unlanded_far = moved_most(*slots_, step);
        write_parameters(*slots_, w.p);
        return Turn::on;
    }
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

JointSolve::CheckWalk& JointSolve::refused_far(CheckWalk& w) const {
    // A walk that found no landing for a far step and went on in plain steps
    // without reaching the optimum is refused by that far step: so is one
    // that settled where its curves leave double on some day they span
    // (accept_point), the step's direction having run them out of it.
    if (!w.unlanded_far || ran_away_) return w;
    const bool refused = !w.verdict && (w.verdict.error().kind == BootstrapError::Kind::UnplacedOptimum ||
                                        w.verdict.error().kind == BootstrapError::Kind::NotConverged);
    if (refused) {
        w.verdict = std::unexpected(BootstrapError::unplaced_optimum(*w.unlanded_far));
    }
    return w;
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
        std::optional<std::vector<double>> landed_at = residuals_below(terms, ceiling, w.r);
        const double u = landed_at ? norm2(*landed_at) : std::numeric_limits<double>::infinity();
        if (u < ceiling) {
            w.p = trial;
            w.v = u;
            w.r = std::move(*landed_at);
            landed = true;
            whole = halving == 0;
            taken = t;
        }
    }
    if (landed && w.longest > w.furthest && w.previous && follows_line(*w.previous, step)) {
        // A shortened landing keeps the reach it took. Past a far step that
        // found no landing the reach never doubles: the valley bends there,
        // and its line is no way back a unit a step.
        if (!whole) {
            w.furthest = std::fmax(kLongestStep, taken * w.furthest);
        } else if (++w.cut_landings > kRecedingSteps && !w.unlanded_far) {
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
    const double ceiling = back * w.gain / (2.0 * v) <= w.hair ? v + w.hair : v;
    std::optional<std::vector<double>> short_of = residuals_below(w.terms, ceiling, w.r);
    const double u = short_of ? norm2(*short_of) : std::numeric_limits<double>::infinity();
    if (!(u < ceiling)) {
        write_parameters(*slots_, w.p);
        return Turn::next;
    }
    w.p = trial;
    w.v = u;
    w.r = std::move(*short_of);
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
            if (turn == Turn::end) return std::move(refused_far(w).verdict);
            if (turn == Turn::next) break;
        }
    }
}

}  // namespace zadezozad::curves
