#include "maths/householder_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "core/panic.hpp"
#include "maths/pivot_order.hpp"

namespace zadezozad::maths {

using Reduced = HouseholderReduction;

namespace {

// The larger of a size read so far (never NaN) and the next, which is
// passed over where it is NaN: std::fmax of the two, without its call.
double larger(double so_far, double next) { return next > so_far ? next : so_far; }

// The norm of a column without squaring its entries into underflow: a row
// many decades lighter than the rest still gives the column its size.
double column_norm(std::span<const std::vector<double>> rows, std::size_t j) {
    double largest = 0.0;
    for (const auto& row : rows) largest = larger(largest, std::fabs(row[j]));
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

// Positions rank on of `f`, whose columns are equilibrated into its lanes,
// reduced until a pivot falls at or below `cut` (with `relative`, a fraction
// of the first pivot): the pivot of the first position already chosen and
// swapped in, where `chosen` gives its size.
void reduce_positions(Reduced& f, std::size_t live, double cut, bool relative, std::optional<double> chosen) {
    f.unresolved = 0.0;
    for (std::size_t q = f.rank; q < std::min(live, f.height); ++q) {
        double size = 0.0;
        if (chosen) {
            size = *chosen;
            chosen.reset();
        } else {
            remaining_sizes(f, q, live, f.sizes);
            const auto [best, best_size] = next_pivot(f.sizes, q);
            std::swap(f.lanes[q], f.lanes[best]);
            std::swap(f.column[q], f.column[best]);
            size = std::sqrt(best_size);
            if (q == 0 && relative) cut *= size;
        }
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
    f.cut = cut;
}

}  // namespace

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
            f.scale[j] = rule.equilibrate ? norm : 1.0;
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
            double largest = 0.0;
            for (std::size_t j : read) largest = larger(largest, std::fabs(rows[i][j] / f.scale[j]));
            lead[i] = largest;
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
    f.sizes.resize(live);
    reduce_positions(f, live, rule.unresolved, rule.relative_cut, std::nullopt);
    for (std::size_t j = 0; j < n; ++j) {
        if (f.scale[j] == 0.0) f.column.push_back(j);
    }
}

void extend_reduction(Reduced& f, double unresolved) {
    if (!(unresolved <= f.cut)) panic("least squares: a reduction is extended only to a finer cut");
    // The columns read lead `column`, those no row reads follow them.
    const std::size_t live = static_cast<std::size_t>(
        std::count_if(f.scale.begin(), f.scale.end(), [](double s) { return s != 0.0; }));
    if (f.rank == std::min(live, f.height)) {
        f.cut = unresolved;
        return;
    }
    // The coarser cut stopped at position `rank`, its pivot already chosen
    // and swapped in: the finer one reads that same pivot there.
    reduce_positions(f, live, unresolved, false, f.unresolved);
}

Reduced reduce(std::span<const std::vector<double>> rows, std::size_t n, const PivotedFitRule& rule,
               const std::vector<bool>& held) {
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

std::vector<double> refined_fit(const Reduced& f, std::span<const std::vector<double>> rows, std::span<const double> b,
                                std::size_t n, FitBuffers& buffers, int refinements) {
    std::vector<double> x;
    f.basic(b, n, buffers.z, x);
    if (refinements == 0) return x;
    refine(f, rows, b, n, refinements, x, buffers.residual, buffers.y);
    return x;
}

std::vector<double> refined_fit(const Reduced& f, std::span<const std::vector<double>> rows, std::span<const double> b,
                                std::size_t n, int refinements) {
    FitBuffers buffers;
    return refined_fit(f, rows, b, n, buffers, refinements);
}

namespace {

// The reduction of the rows' transpose, whose columns are the rows.
void reduce_transposed(Reduced& f, std::span<const std::vector<double>> rows, std::size_t n,
                       std::vector<std::vector<double>>& transposed) {
    transposed.resize(n);
    for (auto& row : transposed) row.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() < n) panic("least squares: a row is shorter than the column count");
        for (std::size_t j = 0; j < n; ++j) transposed[j][i] = rows[i][j];
    }
    reduce_into(f, transposed, rows.size(), PivotedFitRule{.unresolved = kUnresolvedPivot, .equilibrate = true}, {});
}

}  // namespace

void row_space_into(Reduced& f, std::span<const std::vector<double>> rows, std::size_t n,
                    std::vector<std::vector<double>>& transposed) {
    reduce_transposed(f, rows, n, transposed);
}

Reduced row_space(std::span<const std::vector<double>> rows, std::size_t n) {
    Reduced f;
    std::vector<std::vector<double>> transposed;
    row_space_into(f, rows, n, transposed);
    return f;
}

std::vector<double> least_norm_fit(std::span<const std::vector<double>> rows, std::span<const double> b,
                                   std::size_t n) {
    const Reduced basis = row_space(rows, n);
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

}  // namespace zadezozad::maths
