#include "maths/pivoted_least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/panic.hpp"
#include "maths/rows_by_lead.hpp"

namespace zadezozad::maths {

namespace {

// Corrections of a Householder fit by its seminormal equations.
constexpr int kRefinements = PivotedFitRule{}.refinements;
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
// Round-off of a long double sum in units of a double one.
constexpr double kLongRoundoff =
    std::numeric_limits<long double>::epsilon() / std::numeric_limits<double>::epsilon();

// The norm of a column without squaring its entries into underflow: a row
// many decades lighter than the rest still gives the column its size.
double column_norm(std::span<const std::vector<double>> rows, std::size_t j) {
    double largest = 0.0;
    for (const auto& row : rows) largest = std::fmax(largest, std::fabs(row[j]));
    if (!(largest > 0.0) || !std::isfinite(largest)) return largest;
    double sum = 0.0;
    for (const auto& row : rows) {
        const double x = row[j] / largest;
        sum += x * x;
    }
    return largest * std::sqrt(sum);
}

// The same norm in one pass, for rows whose squares cannot underflow.
double plain_column_norm(std::span<const std::vector<double>> rows, std::size_t j) {
    double total = 0.0;
    for (const auto& row : rows) total += row[j] * row[j];
    return std::sqrt(total);
}

}  // namespace

// A = Q R P^T over the equilibrated columns. `column[q]` is the column of A
// at pivot position q: the first `rank` resolved, then the unresolved ones,
// then those no row reads (scale 0). Q is kept as its reflectors, over the
// rows in `order`. It lives outside the file's anonymous namespace because the
// workspace the header declares holds one.
struct HouseholderReduction {
    std::vector<std::size_t> column;
    std::vector<double> scale;               // each column's norm, by column of A
    std::vector<std::vector<double>> lanes;  // by position: the reduced column over the sorted rows
    std::vector<double> diagonal;            // R's diagonal, by resolved position
    std::vector<std::size_t> order;          // the row of A at each sorted row
    std::vector<std::vector<double>> reflectors;  // by resolved position q: v over sorted rows q..
    std::vector<double> reflector_size;           // v.v
    std::size_t height = 0;                       // rows reduced: A's, then any damping rows
    std::size_t rank = 0;
    double unresolved = 0.0;                      // the largest equilibrated pivot left unresolved
    std::vector<double> lead;                     // scratch of the reduction: each row's largest entry
    std::vector<double> sizes;                    // and each remaining column's squared size

    // Q^T y, y given in A's row order.
    std::vector<double> apply_qt(std::span<const double> y) const {
        std::vector<double> z;
        apply_qt_into(y, z);
        return z;
    }
    void apply_qt_into(std::span<const double> y, std::vector<double>& z) const {
        z.assign(height, 0.0);
        for (std::size_t i = 0; i < order.size(); ++i) z[i] = y[order[i]];
        for (std::size_t q = 0; q < rank; ++q) reflect(q, z);
    }
    // Q z, returned in A's row order.
    std::vector<double> apply_q(std::vector<double> z) const {
        std::vector<double> y;
        apply_q_into(z, y);
        return y;
    }
    // The same into y; z is spent.
    void apply_q_into(std::vector<double>& z, std::vector<double>& y) const {
        for (std::size_t q = rank; q-- > 0;) reflect(q, z);
        y.resize(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) y[order[i]] = z[i];
    }
    void reflect(std::size_t q, std::vector<double>& z) const {
        const auto& v = reflectors[q];
        if (!(reflector_size[q] > 0.0)) return;
        double dot = 0.0;
        for (std::size_t i = 0; i < v.size(); ++i) dot += v[i] * z[q + i];
        const double s = 2.0 * dot / reflector_size[q];
        for (std::size_t i = 0; i < v.size(); ++i) z[q + i] -= s * v[i];
    }
    // y with R11^T y = top over the resolved positions (the first `rank`
    // entries of top), in place.
    void forward_substitute(std::vector<double>& top) const {
        for (std::size_t q = 0; q < rank; ++q) {
            for (std::size_t p = 0; p < q; ++p) top[q] -= lanes[q][p] * top[p];
            top[q] /= diagonal[q];
        }
    }
    // y with R11 y = top over the resolved positions (the first `rank`
    // entries of top), in place.
    void back_substitute(std::vector<double>& top) const {
        for (std::size_t q = rank; q-- > 0;) {
            for (std::size_t c = q + 1; c < rank; ++c) top[q] -= lanes[c][q] * top[c];
            top[q] /= diagonal[q];
        }
    }
    // x minimising |A x - b| with the unresolved positions at 0; z holds Q^T b.
    void basic(std::span<const double> b, std::size_t n, std::vector<double>& z, std::vector<double>& x) const {
        apply_qt_into(b, z);
        back_substitute(z);
        x.assign(n, 0.0);
        for (std::size_t q = 0; q < rank; ++q) x[column[q]] = z[q] / scale[column[q]];
    }
};

namespace {

using Reduced = HouseholderReduction;

// The squared size below row q of each column c from q on, into sizes[c].
// Each is summed in row order, as one running sum; four run side by side,
// which leaves each as it would be alone while their steps overlap.
void remaining_sizes(const Reduced& f, std::size_t q, std::size_t live, std::vector<double>& sizes) {
    const std::size_t height = f.height;
    std::size_t c = q;
    for (; c + 4 <= live; c += 4) {
        const double* a0 = f.lanes[c].data();
        const double* a1 = f.lanes[c + 1].data();
        const double* a2 = f.lanes[c + 2].data();
        const double* a3 = f.lanes[c + 3].data();
        double s0 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
        double s3 = 0.0;
        for (std::size_t i = q; i < height; ++i) {
            s0 += a0[i] * a0[i];
            s1 += a1[i] * a1[i];
            s2 += a2[i] * a2[i];
            s3 += a3[i] * a3[i];
        }
        sizes[c] = s0;
        sizes[c + 1] = s1;
        sizes[c + 2] = s2;
        sizes[c + 3] = s3;
    }
    for (; c < live; ++c) {
        double size = 0.0;
        for (std::size_t i = q; i < height; ++i) size += f.lanes[c][i] * f.lanes[c][i];
        sizes[c] = size;
    }
}

// Reflection q applied to every column after it, four side by side: each
// column's product with the reflector is its own running sum in row order,
// so each column comes out as reflect(q, column) leaves it.
void reflect_remaining(Reduced& f, std::size_t q, std::size_t live) {
    const double size = f.reflector_size[q];
    if (!(size > 0.0)) return;
    const std::vector<double>& v = f.reflectors[q];
    const std::size_t length = v.size();
    std::size_t c = q + 1;
    for (; c + 4 <= live; c += 4) {
        double* z0 = f.lanes[c].data() + q;
        double* z1 = f.lanes[c + 1].data() + q;
        double* z2 = f.lanes[c + 2].data() + q;
        double* z3 = f.lanes[c + 3].data() + q;
        double d0 = 0.0;
        double d1 = 0.0;
        double d2 = 0.0;
        double d3 = 0.0;
        for (std::size_t i = 0; i < length; ++i) {
            d0 += v[i] * z0[i];
            d1 += v[i] * z1[i];
            d2 += v[i] * z2[i];
            d3 += v[i] * z3[i];
        }
        const double s0 = 2.0 * d0 / size;
        const double s1 = 2.0 * d1 / size;
        const double s2 = 2.0 * d2 / size;
        const double s3 = 2.0 * d3 / size;
        for (std::size_t i = 0; i < length; ++i) {
            z0[i] -= s0 * v[i];
            z1[i] -= s1 * v[i];
            z2[i] -= s2 * v[i];
            z3[i] -= s3 * v[i];
        }
    }
    for (; c < live; ++c) f.reflect(q, f.lanes[c]);
}

// The reduction into `f`, whose buffers are reused: an outer list keeps the
// lanes and reflectors it has, so a later system no larger allocates nothing.
void reduce_into(Reduced& f, std::span<const std::vector<double>> rows, std::size_t n, const PivotedFitRule& rule,
                 const std::vector<bool>& held) {
    for (const auto& row : rows) {
        if (row.size() < n) panic("least squares: a row is shorter than the column count");
    }
    if (!held.empty() && held.size() != n) panic("least squares: one held flag per column");
    // The columns read, by column of A; those not read (scale 0) join them
    // after the pivoting.
    f.scale.assign(n, 0.0);
    auto& read = f.column;
    read.clear();
    read.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (!held.empty() && held[j]) continue;
        const double norm = rule.underflow_safe_norm ? column_norm(rows, j) : plain_column_norm(rows, j);
        // A norm below the smallest normal number keeps too few digits to
        // divide by: such a column is as good as unread.
        if (norm >= std::numeric_limits<double>::min() || !std::isfinite(norm)) {
            f.scale[j] = norm;
            read.push_back(j);
        }
    }
    const std::size_t count = rows.size();
    f.order.resize(count);
    std::iota(f.order.begin(), f.order.end(), std::size_t{0});
    if (rule.sort_rows) {
        // Rows by decreasing largest equilibrated entry, ties in their order.
        std::vector<double>& lead = f.lead;
        lead.assign(count, 0.0);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j : read) lead[i] = std::fmax(lead[i], std::fabs(rows[i][j] / f.scale[j]));
        }
        order_rows_by_lead(f.order, lead);
    }

    const std::size_t live = read.size();
    const bool damped = rule.damping > 0.0;
    f.height = count + (damped ? live : 0);
    if (f.lanes.size() < live) f.lanes.resize(live);
    for (std::size_t q = 0; q < live; ++q) f.lanes[q].assign(f.height, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& row = rows[f.order[i]];
        for (std::size_t q = 0; q < live; ++q) f.lanes[q][i] = row[read[q]] / f.scale[read[q]];
    }
    if (damped) {
        const double root = std::sqrt(rule.damping);
        for (std::size_t q = 0; q < live; ++q) f.lanes[q][count + q] = root;
    }
    f.diagonal.assign(live, 0.0);
    if (f.reflectors.size() < live) f.reflectors.resize(live);
    f.reflector_size.assign(live, 0.0);
    f.rank = 0;
    f.unresolved = 0.0;
    double cut = rule.unresolved;
    std::vector<double>& sizes = f.sizes;
    sizes.resize(live);
    for (std::size_t q = 0; q < std::min(live, f.height); ++q) {
        remaining_sizes(f, q, live, sizes);
        std::size_t best = q;
        double best_size = -1.0;
        for (std::size_t c = q; c < live; ++c) {
            if (sizes[c] > best_size) {
                best_size = sizes[c];
                best = c;
            }
        }
        std::swap(f.lanes[q], f.lanes[best]);
        std::swap(f.column[q], f.column[best]);
        const double size = std::sqrt(best_size);
        if (q == 0 && rule.relative_cut) cut *= size;
        if (!(size > cut)) {
            f.unresolved = size;
            break;
        }
        const double alpha = f.lanes[q][q] > 0.0 ? -size : size;
        std::vector<double>& v = f.reflectors[q];
        v.assign(f.lanes[q].begin() + static_cast<std::ptrdiff_t>(q), f.lanes[q].end());
        v[0] -= alpha;
        double vv = 0.0;
        for (double x : v) vv += x * x;
        f.reflector_size[q] = vv;
        reflect_remaining(f, q, live);
        f.diagonal[q] = alpha;
        f.rank = q + 1;
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (f.scale[j] == 0.0) f.column.push_back(j);
    }
}

Reduced reduce(std::span<const std::vector<double>> rows, std::size_t n, const PivotedFitRule& rule,
               const std::vector<bool>& held = {}) {
    Reduced f;
    reduce_into(f, rows, n, rule, held);
    return f;
}

Reduced reduce(std::span<const std::vector<double>> rows, std::size_t n, double unresolved) {
    return reduce(rows, n, PivotedFitRule{.unresolved = unresolved});
}

// The fit of `f` (the reduction of `rows`) to b, refined: a residual with
// nonzero rows leaves in a Householder solve an error of the square of the
// condition times that residual, which a few corrections by the seminormal
// equations R^T R dx = A^T (b - A x), their residual summed in extended
// precision, remove down to the condition times round-off.
// `x` holds the basic fit and is refined in place, through the buffers given.
void refine(const Reduced& f, std::span<const std::vector<double>> rows, std::span<const double> b, std::size_t n,
            int refinements, std::vector<double>& x, std::vector<long double>& residual, std::vector<double>& y) {
    const std::size_t k = f.rank;
    residual.resize(rows.size());
    y.resize(k);
    // Each sum runs in its own order, term by term; four run side by side,
    // which leaves every one as it would be alone while the long double
    // unit overlaps their steps.
    const std::size_t count = rows.size();
    for (int round = 0; round < refinements; ++round) {
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const double* r0 = rows[i].data();
            const double* r1 = rows[i + 1].data();
            const double* r2 = rows[i + 2].data();
            const double* r3 = rows[i + 3].data();
            long double s0 = b[i];
            long double s1 = b[i + 1];
            long double s2 = b[i + 2];
            long double s3 = b[i + 3];
            for (std::size_t j = 0; j < n; ++j) {
                const long double xj = x[j];
                s0 -= static_cast<long double>(r0[j]) * xj;
                s1 -= static_cast<long double>(r1[j]) * xj;
                s2 -= static_cast<long double>(r2[j]) * xj;
                s3 -= static_cast<long double>(r3[j]) * xj;
            }
            residual[i] = s0;
            residual[i + 1] = s1;
            residual[i + 2] = s2;
            residual[i + 3] = s3;
        }
        for (; i < count; ++i) {
            long double sum = b[i];
            for (std::size_t j = 0; j < n; ++j) sum -= static_cast<long double>(rows[i][j]) * x[j];
            residual[i] = sum;
        }
        // R^T y = P^T D^-1 A^T residual, then R z = y.
        std::size_t q = 0;
        for (; q + 4 <= k; q += 4) {
            const std::size_t c0 = f.column[q];
            const std::size_t c1 = f.column[q + 1];
            const std::size_t c2 = f.column[q + 2];
            const std::size_t c3 = f.column[q + 3];
            long double g0 = 0.0L;
            long double g1 = 0.0L;
            long double g2 = 0.0L;
            long double g3 = 0.0L;
            for (std::size_t r = 0; r < count; ++r) {
                const double* row = rows[r].data();
                const long double e = residual[r];
                g0 += static_cast<long double>(row[c0]) * e;
                g1 += static_cast<long double>(row[c1]) * e;
                g2 += static_cast<long double>(row[c2]) * e;
                g3 += static_cast<long double>(row[c3]) * e;
            }
            y[q] = static_cast<double>(g0 / f.scale[c0]);
            y[q + 1] = static_cast<double>(g1 / f.scale[c1]);
            y[q + 2] = static_cast<double>(g2 / f.scale[c2]);
            y[q + 3] = static_cast<double>(g3 / f.scale[c3]);
        }
        for (; q < k; ++q) {
            const std::size_t col = f.column[q];
            long double g = 0.0L;
            for (std::size_t r = 0; r < count; ++r) g += static_cast<long double>(rows[r][col]) * residual[r];
            y[q] = static_cast<double>(g / f.scale[col]);
        }
        f.forward_substitute(y);
        f.back_substitute(y);
        for (std::size_t q = 0; q < k; ++q) x[f.column[q]] += y[q] / f.scale[f.column[q]];
    }
}

// The buffers a refined fit works in.
struct FitBuffers {
    std::vector<double> z;
    std::vector<long double> residual;
    std::vector<double> y;
};

std::vector<double> refined_fit(const Reduced& f, std::span<const std::vector<double>> rows, std::span<const double> b,
                                std::size_t n, FitBuffers& buffers, int refinements = kRefinements) {
    std::vector<double> x;
    f.basic(b, n, buffers.z, x);
    if (refinements == 0) return x;
    refine(f, rows, b, n, refinements, x, buffers.residual, buffers.y);
    return x;
}

std::vector<double> refined_fit(const Reduced& f, std::span<const std::vector<double>> rows, std::span<const double> b,
                                std::size_t n, int refinements = kRefinements) {
    FitBuffers buffers;
    return refined_fit(f, rows, b, n, buffers, refinements);
}

}  // namespace

std::vector<double> pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b,
                                          std::size_t n, double unresolved) {
    if (rows.size() != b.size()) panic("least squares: one target per row");
    return refined_fit(reduce(rows, n, unresolved), rows, b, n);
}

std::vector<double> pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b,
                                          std::size_t n, const PivotedFitRule& rule,
                                          const std::vector<bool>& held) {
    PivotedFitWorkspace workspace;
    std::vector<double> x;
    pivoted_least_squares(rows, b, n, rule, held, workspace, x);
    return x;
}

struct PivotedFitWorkspace::Buffers {
    Reduced reduced;
    std::vector<double> z;
    std::vector<long double> residual;
    std::vector<double> y;
};

PivotedFitWorkspace::PivotedFitWorkspace() : buffers_(std::make_unique<Buffers>()) {}
PivotedFitWorkspace::~PivotedFitWorkspace() = default;
PivotedFitWorkspace::PivotedFitWorkspace(PivotedFitWorkspace&&) noexcept = default;
PivotedFitWorkspace& PivotedFitWorkspace::operator=(PivotedFitWorkspace&&) noexcept = default;

void pivoted_least_squares(std::span<const std::vector<double>> rows, std::span<const double> b, std::size_t n,
                           const PivotedFitRule& rule, const std::vector<bool>& held, PivotedFitWorkspace& workspace,
                           std::vector<double>& x) {
    if (rows.size() != b.size()) panic("least squares: one target per row");
    // The seminormal corrections read A's rows alone, not the damping rows.
    if (rule.refinements > 0 && rule.damping > 0.0) panic("least squares: a damped fit is not refined");
    PivotedFitWorkspace::Buffers& w = workspace.buffers();
    reduce_into(w.reduced, rows, n, rule, held);
    w.reduced.basic(b, n, w.z, x);
    if (rule.refinements > 0) refine(w.reduced, rows, b, n, rule.refinements, x, w.residual, w.y);
}

namespace {

// The least-squares fit of the rows of least norm: on an orthonormal basis of
// what the rows resolve (each row read at its own scale), nothing moves
// outside it.
std::vector<double> least_norm_fit(std::span<const std::vector<double>> rows, std::span<const double> b,
                                   std::size_t n) {
    std::vector<std::vector<double>> transposed(n, std::vector<double>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < n; ++j) transposed[j][i] = rows[i][j];
    }
    const Reduced basis = reduce(transposed, rows.size(), kUnresolvedPivot);
    const std::size_t k = basis.rank;
    std::vector<std::vector<double>> fixed(rows.size(), std::vector<double>(k, 0.0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<double> z = basis.apply_qt(std::span<const double>(rows[i].data(), n));
        for (std::size_t q = 0; q < k; ++q) fixed[i][q] = z[q];
    }
    std::vector<double> u = pivoted_least_squares(fixed, b, k);
    u.resize(n, 0.0);
    return basis.apply_q(std::move(u));
}

}  // namespace

namespace {

// The stacked fit of stacked_least_squares, its factorisations taken once
// for any number of targets.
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
        // Where the rows stacked as they stand resolve every direction well
        // (every equilibrated pivot far above round-off), their refined fit is
        // the answer, as accurate as the split below and cheaper: the common
        // case of quotes on every pillar with a smoothing of any size.
        if (split_always) {
            // The split's solves are built once some column is pulled.
            split_basis(primary, n);
            route_ = basis_.rank < n ? Route::Split : Route::Whole;
            return;
        }
        stack(primary, secondary, weight, n);
        reduce_into(whole_, stacked_, n, PivotedFitRule{.unresolved = kWellResolvedPivot}, {});
        if (whole_.rank == n && (primary.size() >= n || smallest_pivot(whole_) > kFreeResolvedPivot)) {
            route_ = Route::Whole;
            return;
        }
        split_basis(primary, n);
        split(primary, secondary, weight, n);
    }

    ~StackedFit() { stacked_buffer_pool().give(std::move(buffers_), (primary_.size() + secondary_.size()) * n_); }
    StackedFit(const StackedFit&) = delete;
    StackedFit& operator=(const StackedFit&) = delete;

private:
    void stack(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
               double weight, std::size_t n) {
        stacked_.resize(primary.size() + secondary.size());
        for (std::size_t i = 0; i < primary.size(); ++i) stacked_[i] = primary[i];
        for (std::size_t i = 0; i < secondary.size(); ++i) {
            const auto& given = secondary[i];
            if (given.size() < n) panic("least squares: a row is shorter than the column count");
            std::vector<double>& row = stacked_[primary.size() + i];
            row.assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(n));
            for (double& x : row) x *= weight;
        }
    }

    // Q1 of the split below: what the primary rows resolve.
    void split_basis(std::span<const std::vector<double>> primary, std::size_t n, double cut = kUnresolvedPivot) {
        std::vector<std::vector<double>>& transposed = buffers_.transposed;
        transposed.resize(n);
        for (auto& row : transposed) row.resize(primary.size());
        for (std::size_t i = 0; i < primary.size(); ++i) {
            if (primary[i].size() < n) panic("least squares: a row is shorter than the column count");
            for (std::size_t j = 0; j < n; ++j) transposed[j][i] = primary[i][j];
        }
        reduce_into(basis_, transposed, primary.size(), PivotedFitRule{.unresolved = cut}, {});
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
            const std::vector<double>& projected = project_into(column);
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
                double longest = 0.0;
                for (double v : x) longest = std::fmax(longest, std::fabs(v));
                // A fit that moves some unknown by more than kLongestMove
                // leans on a direction the rows barely resolve; the fit of
                // least norm, which leaves such a direction where it is, is
                // taken instead.
                return longest > kLongestMove ? least_norm_fit(primary_, b, n) : x;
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
        const std::vector<double>& projected_c = project_into(c);
        for (std::size_t i = 0; i < ns; ++i) target[primary_.size() + i] = weight_ * projected_c[i];
        const std::vector<double> u = refined_fit(fixed_reduced_, fixed_, target, k, buffers_.fit);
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

    // The primary rows' pull on a fit x to primary targets b solved through
    // the split (none on another route).
    std::optional<std::vector<double>> pull_on(std::span<const double> b, std::span<const double> x) {
        if (route_ != Route::Split || !(weight_ > 0.0) || secondary_.empty() || !reads_free()) return std::nullopt;
        std::optional<std::vector<double>> first = free_pull(b, x);
        if (!first) return std::nullopt;
        if (!solved_) split(primary_, secondary_, weight_, n_);
        return primary_pull(b, x, std::move(first));
    }

    // The first unknown moved by a direction neither row set resolves (the
    // secondary rows only at a positive weight), read afresh by
    // first_unresolved_unknown only where this fit's own reductions leave some
    // direction unresolved.
    std::optional<std::size_t> unresolved_unknown() const {
        switch (route_) {
            case Route::Whole: return std::nullopt;
            case Route::Primary:
                if (primary_reduced_.rank == n_) return std::nullopt;
                return first_unresolved_unknown(primary_, {}, n_);
            case Route::Split:
                if (basis_.rank + others_.rank == n_) return std::nullopt;
                return first_unresolved_unknown(primary_, secondary_, n_);
        }
        return std::nullopt;
    }

private:
    enum class Route { Primary, Whole, Split };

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

    // P z: the part of z no combination of B Q2's resolved columns reaches.
    std::vector<double> project(std::span<const double> z) const {
        std::vector<double> t = others_.apply_qt(z);
        std::fill_n(t.begin(), others_.rank, 0.0);
        return others_.apply_q(std::move(t));
    }
    // The same in the fit's own buffers, valid until the next projection.
    const std::vector<double>& project_into(std::span<const double> z) const {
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

namespace {

// A basis of the unknowns whose first `rank` vectors span the rows (each read
// at its own scale): the reduction of their transpose, whose columns it
// equilibrates.
Reduced row_space(std::span<const std::vector<double>> rows, std::size_t n) {
    std::vector<std::vector<double>> transposed(n, std::vector<double>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() < n) panic("least squares: a row is shorter than the column count");
        for (std::size_t j = 0; j < n; ++j) transposed[j][i] = rows[i][j];
    }
    return reduce(transposed, rows.size(), kUnresolvedPivot);
}

// How far an orthonormal basis of what the rows leave free may move an
// unknown before that unknown counts as moved: well above the round-off of
// the reflections, well below a direction spread evenly over a million
// unknowns.
constexpr double kMovedShare = 1e-6;

}  // namespace

std::optional<std::size_t> first_unresolved_unknown(std::span<const std::vector<double>> primary,
                                                    std::span<const std::vector<double>> secondary, std::size_t n) {
    const Reduced first = row_space(primary, n);
    const std::size_t k = first.rank;
    if (k == n) return std::nullopt;
    const std::size_t free = n - k;
    // The secondary rows in the coordinates of what the primary rows leave
    // free, and an orthonormal basis of what they leave free in turn.
    std::vector<std::vector<double>> rest(secondary.size(), std::vector<double>(free));
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        if (secondary[i].size() < n) panic("least squares: a row is shorter than the column count");
        const std::vector<double> z = first.apply_qt(std::span<const double>(secondary[i].data(), n));
        std::copy(z.begin() + static_cast<std::ptrdiff_t>(k), z.end(), rest[i].begin());
    }
    const Reduced second = row_space(rest, free);
    if (second.rank == free) return std::nullopt;
    std::vector<double> share(n, 0.0);
    for (std::size_t t = second.rank; t < free; ++t) {
        std::vector<double> w(free, 0.0);
        w[t] = 1.0;
        const std::vector<double> within = second.apply_q(std::move(w));
        std::vector<double> z(n, 0.0);
        std::copy(within.begin(), within.end(), z.begin() + static_cast<std::ptrdiff_t>(k));
        const std::vector<double> x = first.apply_q(std::move(z));
        for (std::size_t j = 0; j < n; ++j) share[j] += x[j] * x[j];
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (share[j] > kMovedShare * kMovedShare) return j;
    }
    panic("least squares: a free direction that moves no unknown");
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

std::vector<double> stacked_least_squares(std::span<const std::vector<double>> primary, std::span<const double> b,
                                          std::span<const std::vector<double>> secondary, std::span<const double> c,
                                          double weight, std::size_t n) {
    if (primary.size() != b.size() || secondary.size() != c.size()) panic("least squares: one target per row");
    return StackedFit(primary, secondary, weight, n).solve(b, c);
}

std::vector<double> stacked_least_squares(std::span<const std::vector<double>> primary, std::span<const double> b,
                                          std::span<const std::vector<double>> secondary, std::span<const double> c,
                                          double weight, std::size_t n, std::optional<std::size_t>& unresolved) {
    if (primary.size() != b.size() || secondary.size() != c.size()) panic("least squares: one target per row");
    const StackedFit fit(primary, secondary, weight, n);
    unresolved = fit.unresolved_unknown();
    return fit.solve(b, c);
}

}  // namespace zadezozad::maths
