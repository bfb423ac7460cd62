#include "maths/stacked_least_squares.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>

#include "core/panic.hpp"
#include "maths/householder_reduction.hpp"
#include "maths/secondary_elimination.hpp"
#include "maths/secondary_turn.hpp"

namespace zadezozad::maths {

namespace {

using Reduced = HouseholderReduction;

// An equilibrated pivot above which a direction is resolved well enough for
// the stacked rows to be solved as they stand: the square of the condition
// it stands for, times round-off, is below a part in a thousand.
constexpr double kWellResolvedPivot = 1e-6;
// The same where the primary rows are fewer than the unknowns, so that some
// direction is the secondary rows' alone: the stacked fit's error there is
// the square of the condition times the secondary rows' own residual, which
// near a smoothed optimum need not be small, and a looser bound leaves a
// step wandering by more than the fit's stop reads as settled. Here the
// square of the condition times round-off is below a part in 1e9.
constexpr double kFreeResolvedPivot = 1e-3;

// A pivot of the split's secondary reduction, read at its coordinate's size
// against the secondary rows' largest entry, that leaves no doubt: four
// decades above kUnresolvedPivot.
constexpr double kClearlyResolved = 1e4 * kUnresolvedPivot;

// The longest move of an unknown a fit leaning on a barely resolved direction
// may ask for before the fit of least norm is taken instead (for a curve's log
// discount factors, a factor of e).
constexpr double kLongestMove = 1.0;
// The primary rows' pull along a direction they leave to the secondary rows is
// read where it stands above this many units of round-off of its sums.
constexpr double kPullRoundoff = 64.0;
// The primary rows' read of a move along such a direction, against the
// secondary rows' read of it times the weight, at or below which their
// curvature there is left out of the move (a part in 1e4 of it).
constexpr double kNeglectedRead = 1e-2;
// Rounds of the pull's move, each from the point the last gave, and the
// change (in units of round-off of the largest unknown) at which it settles.
constexpr int kPullRounds = 6;
constexpr double kPullSettled = 8.0;
// Rounds of the correction of the split's primary fit by its gradient on the
// rows as given, and how far the correction after a point must have shrunk
// from the first for that point to be taken: where the first is only the
// round-off of the gradient, none shrinks so, and the fit is left as its
// factors gave it.
constexpr int kGivenRounds = 4;
constexpr double kGivenShrink = 0.125;
// Round-off of a long double sum in units of a double one.
constexpr double kLongRoundoff =
    std::numeric_limits<long double>::epsilon() / std::numeric_limits<double>::epsilon();

// The largest entry of v in size.
double largest_entry(std::span<const double> v) {
    double size = 0.0;
    for (double x : v) size = std::fmax(size, std::fabs(x));
    return size;
}

// The buffers of a stacked fit: the rows it stacks or turns, and their
// reductions. A fit in the calibration loop is a few small solves, where
// allocating these afresh would cost as much as the arithmetic, so each
// thread keeps the buffers of its finished small fits for the next one (a
// fit overwrites all it reads; only capacity carries over). A large fit's
// arithmetic dwarfs its allocations, and its buffers are let go rather than
// held by every thread that ever ran one.
struct StackedBuffers {
    std::vector<std::vector<double>> stacked;
    Reduced whole;
    Reduced primary_reduced;
    Reduced basis;
    Reduced others;
    Reduced fixed_reduced;
    std::vector<std::vector<double>> fixed;
    std::vector<std::vector<double>> through;
    std::vector<std::vector<double>> rest;
    std::vector<std::vector<double>> transposed;
    // Scratch of one solve at a time: a fit's, and a projection's.
    FitBuffers fit;
    std::vector<double> coordinates;
    std::vector<double> projected;
};

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Whether `buffers` hold the primary rows and the secondary rows times the
// weight stacked as StackedFit stacks them, with their reduction over n
// columns: only that fit writes the two, the one just after the other.
bool holds_stacked(const StackedBuffers& buffers, std::span<const std::vector<double>> primary,
                   std::span<const std::vector<double>> secondary, double weight, std::size_t n) {
    const auto& stacked = buffers.stacked;
    if (stacked.size() != primary.size() + secondary.size() || buffers.whole.scale.size() != n) return false;
    for (std::size_t i = 0; i < primary.size(); ++i) {
        const auto& row = stacked[i];
        if (row.size() != primary[i].size()) return false;
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (!same_bits(row[j], primary[i][j])) return false;
        }
    }
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        const auto& row = stacked[primary.size() + i];
        if (row.size() != n || secondary[i].size() < n) return false;
        for (std::size_t j = 0; j < n; ++j) {
            if (!same_bits(row[j], secondary[i][j] * weight)) return false;
        }
    }
    return true;
}

class StackedBufferPool {
public:
    StackedBuffers take() {
        if (free_.empty()) return {};
        StackedBuffers buffers = std::move(free_.back());
        free_.pop_back();
        return buffers;
    }
    // `cells`: the entries of the largest row set the fit held.
    void give(StackedBuffers&& buffers, std::size_t cells) {
        if (cells <= kLargestKept && free_.size() < kKept) free_.push_back(std::move(buffers));
    }
    // A set a finished fit left whose stacked rows are these, bit for bit,
    // reduced over n columns at a cut no finer than `cut`: none otherwise.
    StackedBuffers* stacked_as(std::span<const std::vector<double>> primary,
                               std::span<const std::vector<double>> secondary, double weight, std::size_t n,
                               double cut) {
        for (StackedBuffers& buffers : free_) {
            if (holds_stacked(buffers, primary, secondary, weight, n) && buffers.whole.cut >= cut) return &buffers;
        }
        return nullptr;
    }

private:
    // A thread runs one fit at a time (a fit's pull reads no other fit):
    // two sets leave one to spare.
    static constexpr std::size_t kKept = 2;
    // At most 32 kilobytes a row set (a list of some sixty quotes on a curve
    // of fifty pillars), so a thread holds well under a megabyte.
    static constexpr std::size_t kLargestKept = 1 << 12;
    std::vector<StackedBuffers> free_;
};

StackedBufferPool& stacked_buffer_pool() {
    thread_local StackedBufferPool pool;
    return pool;
}

// The primary rows with the secondary rows times the weight below them
// (each cut to n entries), into `stacked`.
void stack_rows(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
                double weight, std::size_t n, std::vector<std::vector<double>>& stacked) {
    stacked.resize(primary.size() + secondary.size());
    for (std::size_t i = 0; i < primary.size(); ++i) stacked[i] = primary[i];
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        const auto& given = secondary[i];
        if (given.size() < n) panic("least squares: a row is shorter than the column count");
        std::vector<double>& row = stacked[primary.size() + i];
        row.assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(n));
        for (double& x : row) x *= weight;
    }
}

// How far an orthonormal basis of what the rows leave free may move an
// unknown before that unknown counts as moved: well above the round-off of
// the reflections, well below a direction spread evenly over a million
// unknowns.
constexpr double kMovedShare = 1e-6;

// An orthonormal basis of the directions neither set resolves: none where
// together they resolve every one. Every row of either set is read at the
// scale of its own entries (its largest) and the rows are reduced together:
// a direction is resolved where some combination of them reads it above the
// round-off of their entries, so neither a row's size nor any weight between
// the sets decides it. Reducing the primary rows first and then what the
// secondary rows leave would judge the second reduction against round-off it
// no longer carries alone: a direction the primary rows resolve faintly
// hands the secondary rows' remainder an error that many times larger.
std::vector<std::vector<double>> free_directions(std::span<const std::vector<double>> primary,
                                                 std::span<const std::vector<double>> secondary, std::size_t n) {
    // The basis of the rows each read at the scale it is given here (a row
    // divided by the size its round-off scales with is resolved only where it
    // stands above that round-off): the reduction of their transpose, the
    // scaled rows written straight into it, by unknown each row's entry, in
    // buffers of the pool.
    StackedBuffers buffers = stacked_buffer_pool().take();
    std::vector<std::vector<double>>& columns = buffers.transposed;
    columns.resize(n);
    for (auto& column : columns) column.clear();
    for (const auto set : {primary, secondary}) {
        for (const std::vector<double>& row : set) {
            if (row.size() < n) panic("least squares: a row is shorter than the column count");
            // The largest size, a NaN passed over.
            double size = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                const double entry = std::fabs(row[j]);
                if (entry > size) size = entry;
            }
            if (!(size > 0.0) || !std::isfinite(size)) continue;
            for (std::size_t j = 0; j < n; ++j) columns[j].push_back(row[j] / size);
        }
    }
    const std::size_t count = n == 0 ? 0 : columns.front().size();
    Reduced& all = buffers.basis;
    reduce_into(all, columns, count, PivotedFitRule{.unresolved = kUnresolvedPivot, .equilibrate = false}, {});
    std::vector<std::vector<double>> basis;
    for (std::size_t t = all.rank; t < n; ++t) {
        std::vector<double> w(n, 0.0);
        w[t] = 1.0;
        basis.push_back(all.apply_q(std::move(w)));
    }
    stacked_buffer_pool().give(std::move(buffers), count * n);
    return basis;
}

// The first unknown an orthonormal basis of free directions moves.
std::optional<std::size_t> first_moved(const std::vector<std::vector<double>>& basis, std::size_t n) {
    if (basis.empty()) return std::nullopt;
    std::vector<double> share(n, 0.0);
    for (const std::vector<double>& x : basis) {
        for (std::size_t j = 0; j < n; ++j) share[j] += x[j] * x[j];
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (share[j] > kMovedShare * kMovedShare) return j;
    }
    panic("least squares: a free direction that moves no unknown");
}

// The stacked fit of stacked_least_squares, its factorisations taken once
// for any number of targets.
class StackedFit {
public:
    // With `split_always`, the split is taken wherever the primary rows leave
    // some direction unresolved, as a caller that solved through it reads it,
    // for pull_on alone: its solves are built once some fit is pulled.
    StackedFit(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
               double weight, std::size_t n, bool split_always = false)
        : primary_(primary), secondary_(secondary), weight_(weight), n_(n), buffers_(stacked_buffer_pool().take()) {
        if (!(weight > 0.0)) secondary = {};
        secondary_ = secondary;
        // Without secondary rows the primary rows are solved as they stand: a
        // change of basis would spread the round-off of heavy rows over the
        // columns only light rows read, where those heavy rows hold exact zeros.
        if (secondary.empty()) {
            route_ = Route::Primary;
            reduce_into(primary_reduced_, primary, n, PivotedFitRule{.unresolved = kUnresolvedPivot}, {});
            return;
        }
        if (split_always) {
            // The split's solves are built once some column is pulled.
            row_space_into(basis_, primary, n, buffers_.transposed);
            route_ = basis_.rank < n ? Route::Split : Route::Whole;
            return;
        }
        // Where the rows stacked as they stand resolve every direction well
        // (every equilibrated pivot far above round-off), their refined fit is
        // the answer, as accurate as the split below and cheaper: the common
        // case of quotes on every pillar with a smoothing of any size.
        stack(primary, secondary, weight, n);
        reduce_into(whole_, stacked_, n, PivotedFitRule{.unresolved = kWellResolvedPivot}, {});
        if (whole_.rank == n && (primary.size() >= n || smallest_pivot(whole_) > kFreeResolvedPivot)) {
            route_ = Route::Whole;
            return;
        }
        // Q1 of the split: what the primary rows resolve.
        row_space_into(basis_, primary, n, buffers_.transposed);
        split(primary, secondary, weight, n);
    }

    ~StackedFit() { stacked_buffer_pool().give(std::move(buffers_), (primary_.size() + secondary_.size()) * n_); }
    StackedFit(const StackedFit&) = delete;
    StackedFit& operator=(const StackedFit&) = delete;

private:
    void stack(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
               double weight, std::size_t n) {
        stack_rows(primary, secondary, weight, n, stacked_);
    }

    void split(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
               double weight, std::size_t n) {
        route_ = Route::Split;
        solved_ = true;
        // An orthonormal basis Q = [Q1 Q2] of the unknowns, Q1 spanning what
        // the primary rows resolve (each row read at its own scale, however
        // light) and Q2 the rest: with x = Q1 u + Q2 v the objective is
        // |A Q1 u - b|^2 + weight^2 |B Q1 u + B Q2 v - c|^2. For any u the
        // best v solves B Q2 v = c - B Q1 u, so u minimises |A Q1 u - b|^2 +
        // weight^2 |P (B Q1 u - c)|^2, P projecting away from B Q2's columns.
        // Each solve is as well conditioned as its own rows: stacked as they
        // stand, the rows would lose a direction only the secondary rows fix
        // to the square of the whole system's condition times its residual. A
        // weight that underflows leaves u at the primary rows' own fit, and
        // the secondary rows still decide v.
        const std::size_t k = basis_.rank;
        const std::size_t free = n - k;
        // Q^T of a row: its coordinates in the basis.
        std::vector<double>& z = buffers_.coordinates;
        const auto coordinates = [&](const std::vector<double>& row) -> const std::vector<double>& {
            basis_.apply_qt_into(std::span<const double>(row.data(), n), z);
            return z;
        };
        fixed_.assign(primary.size() + secondary.size(), std::vector<double>(k, 0.0));
        for (std::size_t i = 0; i < primary.size(); ++i) {
            coordinates(primary[i]);
            for (std::size_t q = 0; q < k; ++q) fixed_[i][q] = z[q];
        }
        const std::size_t ns = secondary.size();
        through_.assign(ns, std::vector<double>(k));
        rest_.assign(ns, std::vector<double>(free));
        for (std::size_t i = 0; i < ns; ++i) {
            coordinates(secondary[i]);
            for (std::size_t q = 0; q < k; ++q) through_[i][q] = z[q];
            for (std::size_t u = 0; u < free; ++u) rest_[i][u] = z[k + u];
        }
        reduce_into(others_, rest_, free, PivotedFitRule{.unresolved = kUnresolvedPivot}, {});
        std::vector<double> column(ns);
        for (std::size_t q = 0; q < k; ++q) {
            for (std::size_t i = 0; i < ns; ++i) column[i] = through_[i][q];
            const std::vector<double>& projected = project(column);
            for (std::size_t i = 0; i < ns; ++i) fixed_[primary.size() + i][q] = weight * projected[i];
        }
        reduce_into(fixed_reduced_, fixed_, k, PivotedFitRule{.unresolved = kUnresolvedPivot}, {});
    }

public:
    // The fit to the primary targets b and the secondary targets c (empty:
    // all zero).
    std::vector<double> solve(std::span<const double> b, std::span<const double> c) const {
        const std::vector<double> zeros(c.empty() ? secondary_.size() : 0, 0.0);
        if (c.empty()) c = zeros;
        const std::size_t n = n_;
        switch (route_) {
            case Route::Primary: {
                std::vector<double> x = refined_fit(primary_reduced_, primary_, b, n, buffers_.fit);
                // A fit that moves some unknown by more than kLongestMove
                // leans on a direction the rows barely resolve; the fit of
                // least norm, which leaves such a direction where it is, is
                // taken instead.
                return largest_entry(x) > kLongestMove ? least_norm_fit(primary_, b, n) : x;
            }
            case Route::Whole: {
                std::vector<double> targets(b.begin(), b.end());
                for (std::size_t i = 0; i < secondary_.size(); ++i) targets.push_back(weight_ * c[i]);
                return refined_fit(whole_, stacked_, targets, n, buffers_.fit);
            }
            case Route::Split: break;
        }
        if (!solved_) panic("least squares: a split read for its pulls alone is solved");
        const std::size_t k = basis_.rank;
        const std::size_t free = n - k;
        const std::size_t ns = secondary_.size();
        std::vector<double> target(primary_.size() + ns, 0.0);
        for (std::size_t i = 0; i < primary_.size(); ++i) target[i] = b[i];
        const std::vector<double>& projected_c = project(c);
        for (std::size_t i = 0; i < ns; ++i) target[primary_.size() + i] = weight_ * projected_c[i];
        std::vector<double> u = refined_fit(fixed_reduced_, fixed_, target, k, buffers_.fit);
        settle_on_given_rows(b, c, u);
        std::vector<double> left(ns);
        for (std::size_t i = 0; i < ns; ++i) {
            double x = c[i];
            for (std::size_t q = 0; q < k; ++q) x -= through_[i][q] * u[q];
            left[i] = x;
        }
        const std::vector<double> v = refined_fit(others_, rest_, left, free, buffers_.fit);
        std::vector<double> z(n, 0.0);
        for (std::size_t q = 0; q < k; ++q) z[q] = u[q];
        for (std::size_t j = 0; j < free; ++j) z[k + j] = v[j];
        std::vector<double> x = basis_.apply_q(std::move(z));
        if (auto move = primary_pull(b, x)) {
            for (std::size_t j = 0; j < n; ++j) x[j] += (*move)[j];
        }
        return x;
    }

    // The turned primary rows A Q1 carry the round-off of turning each row in
    // every coordinate, where the rows as given may hold exact zeros: heavy
    // rows that read nothing of a direction only a light row reads then read
    // it by their round-off, and their residual, however far above the light
    // row's, pulls the fit along it as much as the light row does. The normal
    // matrix of the turned rows is the given rows' to within that round-off
    // squared, so the fit is corrected by the gradient of the u fit's
    // objective read on the rows as given (each sum in long double), through
    // the same factors. A heavy correction leaves a share of itself, the
    // factors' round-off, along the light direction, which the next round
    // takes out: the point after the smallest correction is kept, and the
    // rounds stop once a correction no longer shrinks. Where every pivot of
    // the u fit stands far above round-off (kWellResolvedPivot), no direction
    // is read so faintly that the turning's round-off reaches its digits; and
    // where the primary rows resolve every direction the turn leaves the fit
    // the stacked rows' own, as the loop's other solves of the same rows take
    // it, so its steps and theirs settle on one point.
    void settle_on_given_rows(std::span<const double> b, std::span<const double> c, std::vector<double>& u) const {
        if (basis_.rank == n_ || fixed_reduced_.rank == 0 || smallest_pivot(fixed_reduced_) > kWellResolvedPivot) return;
        GivenRowsScratch scratch;
        std::vector<double> correction = given_rows_correction(b, c, u, scratch);
        double last = largest_entry(correction);
        double smallest = kGivenShrink * last;
        std::vector<double> point = u;
        for (int round = 0; round < kGivenRounds; ++round) {
            for (std::size_t q = 0; q < u.size(); ++q) point[q] -= correction[q];
            correction = given_rows_correction(b, c, point, scratch);
            const double size = largest_entry(correction);
            if (!(size < last)) return;
            if (size <= smallest) {
                smallest = size;
                u = point;
            }
            last = size;
        }
    }

    // The scratch of given_rows_correction, kept across its rounds.
    struct GivenRowsScratch {
        std::vector<double> z;
        std::vector<double> x;
        std::vector<long double> sum;
        std::vector<double> miss;
        std::vector<double> gradient;
        std::vector<double> g1;
    };

    // F^-1 Q1^T g, g the gradient at x = Q1 u of |A x - b|^2 + weight^2
    // |P (B x - c)|^2 read on the rows as given, F the u fit's normal matrix.
    std::vector<double> given_rows_correction(std::span<const double> b, std::span<const double> c,
                                              std::span<const double> u, GivenRowsScratch& s) const {
        const std::size_t n = n_;
        const std::size_t k = basis_.rank;
        s.z.assign(n, 0.0);
        std::copy(u.begin(), u.end(), s.z.begin());
        basis_.apply_q_into(s.z, s.x);
        s.sum.assign(n, 0.0L);
        for (std::size_t i = 0; i < primary_.size(); ++i) {
            const std::vector<double>& row = primary_[i];
            long double e = -static_cast<long double>(b[i]);
            for (std::size_t j = 0; j < n; ++j) e += static_cast<long double>(row[j]) * s.x[j];
            for (std::size_t j = 0; j < n; ++j) s.sum[j] += static_cast<long double>(row[j]) * e;
        }
        const std::size_t ns = secondary_.size();
        s.miss.resize(ns);
        for (std::size_t i = 0; i < ns; ++i) {
            long double e = -static_cast<long double>(c[i]);
            for (std::size_t j = 0; j < n; ++j) e += static_cast<long double>(secondary_[i][j]) * s.x[j];
            s.miss[i] = weight_ * static_cast<double>(e);
        }
        const std::vector<double>& held = project(s.miss);
        for (std::size_t i = 0; i < ns; ++i) {
            const long double read = static_cast<long double>(weight_) * held[i];
            for (std::size_t j = 0; j < n; ++j) s.sum[j] += static_cast<long double>(secondary_[i][j]) * read;
        }
        s.gradient.resize(n);
        for (std::size_t j = 0; j < n; ++j) s.gradient[j] = static_cast<double>(s.sum[j]);
        basis_.apply_qt_into(s.gradient, s.g1);
        s.g1.resize(k);
        return normal_solve(fixed_reduced_, s.g1);
    }

    // The primary rows' pull on a fit x to primary targets b solved through
    // the split (none on another route).
    std::optional<std::vector<double>> pull_on(std::span<const double> b, std::span<const double> x) {
        if (route_ != Route::Split || !(weight_ > 0.0) || secondary_.empty() || !reads_free()) return std::nullopt;
        std::optional<std::vector<double>> first = free_pull(b, x);
        if (!first) return std::nullopt;
        if (!solved_) split(primary_, secondary_, weight_, n_);
        return primary_pull(b, x, std::move(first));
    }

    // The direction the primary rows pull a fit x to primary targets b along
    // beyond round-off, on what they read only below the cut, where the
    // weight is too small for the secondary rows to hold it there (the split
    // leaves it where the secondary rows alone put it): -Q2 M^-1 t, M =
    // (B Q2)^T B Q2 and t the pull, the way the posed optimum lies from the
    // split's fit before its 1 / weight^2. None where no such pull stands.
    std::optional<std::vector<double>> unheld_pull(std::span<const double> b, std::span<const double> x) {
        if (route_ != Route::Split || !(weight_ > 0.0) || secondary_.empty() || !reads_free()) return std::nullopt;
        std::optional<std::vector<double>> first = free_pull(b, x);
        if (!first) return std::nullopt;
        if (!solved_) split(primary_, secondary_, weight_, n_);
        if (others_.rank == 0) return std::nullopt;
        const std::vector<double> t = *first;
        if (primary_pull(b, x, std::move(first))) return std::nullopt;
        const std::size_t k = basis_.rank;
        const std::vector<double> y = normal_solve(others_, t);
        std::vector<double> z(n_, 0.0);
        bool moved = false;
        for (std::size_t j = 0; j < n_ - k; ++j) {
            z[k + j] = -y[j];
            moved = moved || y[j] != 0.0;
        }
        if (!moved) return std::nullopt;
        return basis_.apply_q(std::move(z));
    }

    // An orthonormal basis of the directions neither row set resolves (the
    // secondary rows only at a positive weight), read by free_directions
    // wherever this fit's own reductions could miss one: none otherwise.
    // Whether the rows were solved stacked as they stand, every direction
    // well resolved.
    bool well_resolved() const { return route_ == Route::Whole; }

    std::vector<std::vector<double>> unresolved_directions() const {
        switch (route_) {
            case Route::Whole: return {};
            case Route::Primary:
                if (primary_reduced_.rank == n_) return {};
                return free_directions(primary_, {}, n_);
            case Route::Split:
                if (basis_.rank + others_.rank == n_ && others_clearly_resolved()) return {};
                return free_directions(primary_, secondary_, n_);
        }
        return {};
    }

private:
    enum class Route { Primary, Whole, Split };

    // Whether the split's reduction of the secondary rows resolves every
    // coordinate the primary rows leave free far above the round-off of the
    // secondary rows' own entries. It equilibrates those coordinates, so one
    // the rows reach only by the round-off of turning them, or only through a
    // direction the primary rows resolve faintly, would show an ordinary
    // pivot there: each pivot is read back at its coordinate's size.
    bool others_clearly_resolved() const {
        double size = 0.0;
        for (const auto& row : secondary_) {
            for (std::size_t j = 0; j < n_; ++j) size = std::fmax(size, std::fabs(row[j]));
        }
        if (!(size > 0.0) || !std::isfinite(size)) return false;
        for (std::size_t q = 0; q < others_.rank; ++q) {
            const double pivot = std::fabs(others_.diagonal[q]) * others_.scale[others_.column[q]];
            if (!(pivot >= kClearlyResolved * size)) return false;
        }
        return true;
    }

    // The smallest equilibrated pivot of a reduction.
    static double smallest_pivot(const Reduced& f) {
        double smallest = std::numeric_limits<double>::infinity();
        for (std::size_t q = 0; q < f.rank; ++q) smallest = std::fmin(smallest, std::fabs(f.diagonal[q]));
        return smallest;
    }

    // The split takes A Q2 as zero, yet a direction the primary rows read
    // below the cut is still read: where their residual e = A x - b is not
    // zero (quotes that disagree), it pulls along Q2 by Q2^T A^T e, and the
    // optimum lies off the secondary rows' own fit by about
    // -(B Q2)^+ (B Q2)^+T Q2^T A^T e / weight^2 along Q2. The move is taken
    // where the pull stands above the round-off of the sums that read it and
    // the primary rows' curvature along its Q2 part, which the split leaves
    // out, is small beside the secondary rows' (|A d| <= kNeglectedRead
    // weight |B d|), so that the move is the posed problem's; where the
    // weight is too small for that, the direction is the secondary rows'
    // alone, as the weight's limit takes it.
    // `first`, where given, is free_pull(b, x0), already read.
    std::optional<std::vector<double>> primary_pull(std::span<const double> b, std::span<const double> x0,
                                                    std::optional<std::vector<double>> first = std::nullopt) const {
        const std::size_t n = n_;
        const std::size_t k = basis_.rank;
        const std::size_t free = n - k;
        if (free == 0 || others_.rank == 0 || !(weight_ > 0.0) || !reads_free()) return std::nullopt;
        // The split solved H_s [u; v] = rhs, H_s the normal matrix with A Q2
        // taken as zero. Where x0 leaves the true normal equations by the
        // terms A Q2 carries, Q1^T A^T A Q2 v on u and Q2^T A^T e on v (e the
        // primary residual), the fit is x0 - Q H_s^-1 [those terms], taken
        // again at the point it gives (each round leaves a part the size of
        // A's curvature on Q2 beside weight^2 B's, at most 1e-4) until it
        // settles.
        std::vector<double> x(x0.begin(), x0.end());
        std::vector<double> move;
        std::vector<double> coordinates;
        for (int round = 0; round < kPullRounds; ++round) {
            std::optional<std::vector<double>> t = round == 0 && first ? std::move(first) : free_pull(b, x);
            if (!t) {
                if (round == 0) return std::nullopt;
                t.emplace(free, 0.0);
            }
            coordinates = split_inverse(coupling(x), *t);
            move = basis_.apply_q(coordinates);
            double changed = 0.0;
            double largest = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                const double next = x0[j] + move[j];
                if (!std::isfinite(next)) return std::nullopt;
                changed = std::fmax(changed, std::fabs(next - x[j]));
                largest = std::fmax(largest, std::fabs(next));
                x[j] = next;
            }
            if (changed <= kPullSettled * std::numeric_limits<double>::epsilon() * largest) break;
        }
        if (!neglects_little(std::move(coordinates))) return std::nullopt;
        return move;
    }

    // Q1^T A^T (A Q2 v), v the Q2 coordinates of x: what A Q2, taken as zero
    // by the split, adds to the u equations.
    std::vector<double> coupling(std::span<const double> x) const {
        const std::size_t n = n_;
        std::vector<double> z = basis_.apply_qt(x);
        std::fill_n(z.begin(), basis_.rank, 0.0);
        const std::vector<double> along = basis_.apply_q(std::move(z));
        std::vector<double> gradient(n, 0.0);
        for (const auto& row : primary_) {
            double read = 0.0;
            for (std::size_t j = 0; j < n; ++j) read += row[j] * along[j];
            for (std::size_t j = 0; j < n; ++j) gradient[j] += row[j] * read;
        }
        std::vector<double> g1 = basis_.apply_qt(gradient);
        g1.resize(basis_.rank);
        return g1;
    }

    // -H_s^-1 [g1; t] in the basis's coordinates, through the split's own
    // factors: y = M^-1 t (M = (B Q2)^T B Q2), p = F^-1 (g1 - (B Q1)^T B Q2 y)
    // with F the normal matrix of the u fit, and q = y / weight^2 -
    // (B Q2)^+ B Q1 p.
    std::vector<double> split_inverse(std::vector<double> g1, std::span<const double> t) const {
        const std::size_t k = basis_.rank;
        const std::size_t free = n_ - k;
        const std::size_t ns = secondary_.size();
        const std::vector<double> y = normal_solve(others_, t);
        std::vector<double> joined(ns, 0.0);
        for (std::size_t i = 0; i < ns; ++i) {
            for (std::size_t j = 0; j < free; ++j) joined[i] += rest_[i][j] * y[j];
        }
        for (std::size_t i = 0; i < ns; ++i) {
            for (std::size_t q = 0; q < k; ++q) g1[q] -= through_[i][q] * joined[i];
        }
        const std::vector<double> p = normal_solve(fixed_reduced_, g1);
        std::vector<double> back(ns, 0.0);
        for (std::size_t i = 0; i < ns; ++i) {
            for (std::size_t q = 0; q < k; ++q) back[i] += through_[i][q] * p[q];
        }
        const std::vector<double> follow = refined_fit(others_, rest_, back, free);
        std::vector<double> w(n_, 0.0);
        for (std::size_t q = 0; q < k; ++q) w[q] = -p[q];
        for (std::size_t j = 0; j < free; ++j) w[k + j] = follow[j] - (y[j] / weight_) / weight_;
        return w;
    }

    // Whether A's curvature along a move's Q2 part (its coordinates beyond
    // Q1), which the split leaves out, is small beside weight^2 B's.
    bool neglects_little(std::vector<double> coordinates) const {
        const std::size_t n = n_;
        std::fill_n(coordinates.begin(), basis_.rank, 0.0);
        const std::vector<double> free_move = basis_.apply_q(std::move(coordinates));
        const auto read_by = [&](std::span<const std::vector<double>> rows) {
            double norm = 0.0;
            for (const auto& row : rows) {
                double sum = 0.0;
                for (std::size_t j = 0; j < n; ++j) sum += row[j] * free_move[j];
                norm = std::hypot(norm, sum);
            }
            return norm;
        };
        const double primary_read = read_by(primary_);
        const double secondary_read = read_by(secondary_);
        if (!std::isfinite(primary_read) || !std::isfinite(secondary_read)) return false;
        return primary_read <= kNeglectedRead * weight_ * secondary_read;
    }

    // Q2^T A^T (A x - b): A's pull along the directions it leaves to B, each
    // kept where it stands above the round-off of the sums that read it
    // (A^T e summed column by column, turned into Q2 only once summed, where
    // it is small); none where no direction is pulled beyond round-off.
    std::optional<std::vector<double>> free_pull(std::span<const double> b, std::span<const double> x) const {
        const std::size_t n = n_;
        const std::size_t k = basis_.rank;
        const std::size_t free = n - k;
        // Each sum in long double: near the optimum A^T e is small beside its
        // terms, and its round-off in double would rival the pull. What limits
        // it is the rows' own round-off, a unit of double in each entry, read
        // through the residual: |A| |e|, with the residual's own round-off.
        std::vector<long double> sum(n, 0.0L);
        std::vector<double> size(n, 0.0);
        for (std::size_t i = 0; i < primary_.size(); ++i) {
            const std::vector<double>& row = primary_[i];
            long double e = -static_cast<long double>(b[i]);
            double terms = std::fabs(b[i]);
            for (std::size_t j = 0; j < n; ++j) {
                e += static_cast<long double>(row[j]) * x[j];
                terms += std::fabs(row[j] * x[j]);
            }
            const double read = std::fabs(static_cast<double>(e)) + kLongRoundoff * terms;
            for (std::size_t j = 0; j < n; ++j) {
                sum[j] += static_cast<long double>(row[j]) * e;
                size[j] += std::fabs(row[j]) * read;
            }
        }
        std::vector<double> gradient(n);
        for (std::size_t j = 0; j < n; ++j) {
            gradient[j] = static_cast<double>(sum[j]);
            size[j] += std::fabs(gradient[j]);
        }
        const std::vector<double> pull = basis_.apply_qt(gradient);
        // Q's own round-off turns part of the whole gradient into each pull:
        // some k + 1 units of round-off of its length.
        double length = 0.0;
        for (double g : gradient) length = std::hypot(length, g);
        const double turned = static_cast<double>(k + 1) * length;
        // The bound through |Q2|'s direction is between turned and
        // turned + |size| (the direction has unit length): the direction is
        // formed only for a pull between the two.
        double spread = 0.0;
        for (double x : size) spread = std::hypot(spread, x);
        const double unit = kPullRoundoff * std::numeric_limits<double>::epsilon();
        std::vector<double> t(free, 0.0);
        bool pulled = false;
        for (std::size_t j = 0; j < free; ++j) {
            const double along = std::fabs(pull[k + j]);
            if (!(along > unit * turned)) continue;
            if (!(along > unit * (turned + spread))) {
                const std::vector<double>& direction = free_direction(j);
                double bound = turned;
                for (std::size_t c = 0; c < n; ++c) bound += direction[c] * size[c];
                if (!(along > unit * bound)) continue;
            }
            t[j] = pull[k + j];
            pulled = true;
        }
        if (!pulled) return std::nullopt;
        return t;
    }

    // Whether A reads Q2 at all: a reduction that leaves nothing of A's rows
    // beyond Q1 (a pillar no quote's schedule touches) sees no pull there.
    // A read of a few units of round-off may still pull above its own.
    bool reads_free() const { return basis_.unresolved > 0.0; }

    // |Q2 e_j|: what each of A's columns adds to a pull along direction j,
    // formed on first use.
    const std::vector<double>& free_direction(std::size_t j) const {
        const std::size_t n = n_;
        const std::size_t k = basis_.rank;
        if (free_directions_.size() != n - k) free_directions_.assign(n - k, {});
        std::vector<double>& direction = free_directions_[j];
        if (direction.empty()) {
            std::vector<double> unit(n, 0.0);
            unit[k + j] = 1.0;
            direction = basis_.apply_q(std::move(unit));
            for (double& x : direction) x = std::fabs(x);
        }
        return direction;
    }

    // M^-1 t for M = R^T R the normal matrix of reduction f (over its
    // columns, scaled and pivoted): a direction f leaves unresolved gets 0.
    static std::vector<double> normal_solve(const Reduced& f, std::span<const double> t) {
        const std::size_t rank = f.rank;
        std::vector<double> y(rank, 0.0);
        for (std::size_t q = 0; q < rank; ++q) y[q] = t[f.column[q]] / f.scale[f.column[q]];
        f.forward_substitute(y);
        f.back_substitute(y);
        std::vector<double> x(t.size(), 0.0);
        for (std::size_t q = 0; q < rank; ++q) x[f.column[q]] = y[q] / f.scale[f.column[q]];
        return x;
    }

    // P z: the part of z no combination of B Q2's resolved columns reaches,
    // in the fit's own buffers, valid until the next projection.
    const std::vector<double>& project(std::span<const double> z) const {
        std::vector<double>& t = buffers_.coordinates;
        others_.apply_qt_into(z, t);
        std::fill_n(t.begin(), others_.rank, 0.0);
        others_.apply_q_into(t, buffers_.projected);
        return buffers_.projected;
    }

    std::span<const std::vector<double>> primary_;
    std::span<const std::vector<double>> secondary_;
    double weight_;
    std::size_t n_;
    Route route_ = Route::Primary;
    mutable StackedBuffers buffers_;
    std::vector<std::vector<double>>& stacked_ = buffers_.stacked;
    Reduced& whole_ = buffers_.whole;
    Reduced& primary_reduced_ = buffers_.primary_reduced;
    Reduced& basis_ = buffers_.basis;
    Reduced& others_ = buffers_.others;
    Reduced& fixed_reduced_ = buffers_.fixed_reduced;
    std::vector<std::vector<double>>& fixed_ = buffers_.fixed;
    std::vector<std::vector<double>>& through_ = buffers_.through;
    std::vector<std::vector<double>>& rest_ = buffers_.rest;
    bool solved_ = false;
    mutable std::vector<std::vector<double>> free_directions_;
};

}  // namespace

std::optional<std::size_t> first_unresolved_unknown(std::span<const std::vector<double>> primary,
                                                    std::span<const std::vector<double>> secondary, std::size_t n) {
    return first_moved(free_directions(primary, secondary, n), n);
}

void add_primary_pulls(std::span<const std::vector<double>> primary, std::span<const double> targets,
                       std::span<const std::vector<double>> secondary, double weight, std::size_t n,
                       std::vector<std::vector<double>>& columns) {
    if (targets.size() != primary.size() || columns.size() != primary.size()) {
        panic("least squares: one target and one column per row");
    }
    if (!(weight > 0.0) || secondary.empty()) return;
    StackedFit fit(primary, secondary, weight, n, true);
    std::vector<double> b(primary.size(), 0.0);
    for (std::size_t l = 0; l < primary.size(); ++l) {
        if (columns[l].size() != n) panic("least squares: a column is not one entry per unknown");
        std::fill(b.begin(), b.end(), 0.0);
        b[l] = targets[l];
        if (auto move = fit.pull_on(b, columns[l])) {
            for (std::size_t j = 0; j < n; ++j) columns[l][j] += (*move)[j];
        }
    }
}

std::optional<std::vector<double>> unheld_primary_pull(std::span<const std::vector<double>> primary,
                                                       std::span<const double> b,
                                                       std::span<const std::vector<double>> secondary, double weight,
                                                       std::size_t n, std::span<const double> x) {
    if (primary.size() != b.size() || x.size() != n) panic("least squares: one target per row, one entry per unknown");
    if (!(weight > 0.0) || secondary.empty()) return std::nullopt;
    StackedFit fit(primary, secondary, weight, n, true);
    return fit.unheld_pull(b, x);
}

namespace {

// The fit, with `free` set where it is asked for to an orthonormal basis of
// the directions neither set resolves. Unknowns no primary row reads are the
// secondary rows' alone: eliminated through them first, the dense fit is over
// what the primary rows read.
std::vector<double> stacked_fit(std::span<const std::vector<double>> primary, std::span<const double> b,
                                std::span<const std::vector<double>> secondary, std::span<const double> c,
                                double weight, std::size_t n, std::vector<std::vector<double>>* free,
                                bool* well_resolved = nullptr, std::span<const BandRow> band = {}) {
    if (well_resolved) *well_resolved = false;
    if (primary.size() != b.size() || secondary.size() != c.size()) panic("least squares: one target per row");
    if (weight > 0.0) {
        if (auto elimination = SecondaryElimination::of(primary, secondary, c, n, band)) {
            const std::vector<double> read =
                stacked_fit(elimination->primary_rows(primary), b, elimination->secondary_rows(),
                            elimination->secondary_targets(), weight, elimination->read().size(), free);
            // A direction left free over the read unknowns moves the
            // eliminated ones too, and may move one of them first: it is
            // carried to every unknown, as the whole rows would leave it.
            if (free && !free->empty()) *free = elimination->expand_directions(*free);
            return elimination->expand(read, true);
        }
    }
    // Smoothing rows that swamp the quotes' are solved apart from them, on
    // the unknowns turned so that each set reads its own directions.
    if (const auto turn = SecondaryTurn::of(primary, secondary, weight, n)) {
        // The fit reads the rows it is given while it lives.
        const std::vector<std::vector<double>> turned = turn->primary_rows(primary);
        const StackedFit fit(turned, turn->secondary_rows(), weight, n);
        if (free) {
            *free = fit.unresolved_directions();
            for (auto& direction : *free) direction = turn->back(std::move(direction));
        }
        return turn->back(fit.solve(b, c));
    }
    const StackedFit fit(primary, secondary, weight, n);
    if (free) *free = fit.unresolved_directions();
    if (well_resolved) *well_resolved = fit.well_resolved();
    return fit.solve(b, c);
}

}  // namespace

std::vector<double> stacked_least_squares(std::span<const std::vector<double>> primary, std::span<const double> b,
                                          std::span<const std::vector<double>> secondary, std::span<const double> c,
                                          double weight, std::size_t n, std::span<const BandRow> band) {
    return stacked_fit(primary, b, secondary, c, weight, n, nullptr, nullptr, band);
}

std::vector<double> stacked_least_squares(std::span<const std::vector<double>> primary, std::span<const double> b,
                                          std::span<const std::vector<double>> secondary, std::span<const double> c,
                                          double weight, std::size_t n, bool& well_resolved,
                                          std::span<const BandRow> band) {
    return stacked_fit(primary, b, secondary, c, weight, n, nullptr, &well_resolved, band);
}

std::vector<double> stacked_least_squares(std::span<const std::vector<double>> primary, std::span<const double> b,
                                          std::span<const std::vector<double>> secondary, std::span<const double> c,
                                          double weight, std::size_t n, std::optional<std::size_t>& unresolved,
                                          std::span<const BandRow> band) {
    std::vector<std::vector<double>> free;
    std::vector<double> x = stacked_fit(primary, b, secondary, c, weight, n, &free, nullptr, band);
    unresolved = first_moved(free, n);
    return x;
}

std::vector<double> finer_stacked_fit(std::span<const std::vector<double>> primary, std::span<const double> b,
                                      std::span<const std::vector<double>> secondary, std::span<const double> c,
                                      double weight, std::size_t n, double unresolved) {
    if (primary.size() != b.size() || secondary.size() != c.size()) panic("least squares: one target per row");
    std::vector<double> targets(b.begin(), b.end());
    for (std::size_t i = 0; i < secondary.size(); ++i) targets.push_back(weight * c[i]);
    StackedBufferPool& pool = stacked_buffer_pool();
    if (StackedBuffers* kept = pool.stacked_as(primary, secondary, weight, n, unresolved)) {
        extend_reduction(kept->whole, unresolved);
        return refined_fit(kept->whole, kept->stacked, targets, n, kept->fit);
    }
    StackedBuffers buffers = pool.take();
    stack_rows(primary, secondary, weight, n, buffers.stacked);
    reduce_into(buffers.whole, buffers.stacked, n, PivotedFitRule{.unresolved = unresolved}, {});
    std::vector<double> x = refined_fit(buffers.whole, buffers.stacked, targets, n, buffers.fit);
    pool.give(std::move(buffers), (primary.size() + secondary.size()) * n);
    return x;
}

std::optional<std::vector<double>> secondary_placement(std::span<const char> read,
                                                       std::span<const std::vector<double>> secondary,
                                                       std::span<const double> c, std::size_t n,
                                                       std::span<const double> border,
                                                       std::span<const BandRow> band) {
    return SecondaryElimination::placement(read, secondary, c, n, border, band);
}

}  // namespace zadezozad::maths
