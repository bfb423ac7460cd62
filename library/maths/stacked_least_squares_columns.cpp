#include "maths/stacked_least_squares_columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/panic.hpp"
#include "maths/double_double.hpp"
#include "maths/pivoted_least_squares.hpp"

namespace zadezozad::maths {

namespace {

using Wide = DoubleDouble;
using WideRows = std::vector<std::vector<Wide>>;

// The norm of a column without squaring its entries into underflow; 0 for a
// column whose largest entry is below the smallest normal number, which keeps
// too few digits to divide by: such a column is as good as unread.
Wide column_norm(const WideRows& rows, std::size_t j) {
    double largest = 0.0;
    for (const auto& row : rows) largest = std::fmax(largest, std::fabs(row[j].hi));
    if (!(largest >= std::numeric_limits<double>::min())) return {};
    Wide sum;
    const Wide unit = Wide(1.0) / Wide(largest);
    for (const auto& row : rows) {
        const Wide x = row[j] * unit;
        sum += x * x;
    }
    return Wide(largest) * sqrt(sum);
}

// Householder reduction of rows r x c in double-double, A = Q R P^T over the
// columns equilibrated (each divided by its norm) and pivoted (the remaining
// column of largest norm leads), the rows taken in decreasing order of their
// largest equilibrated entry, as pivoted_least_squares takes them. A pivot at
// or below `cut` leaves its direction and those after it unresolved.
class WideReduction {
public:
    WideReduction(const WideRows& rows, std::size_t c, double cut) : scale_(c, Wide{}), count_(rows.size()) {
        for (std::size_t j = 0; j < c; ++j) {
            scale_[j] = column_norm(rows, j);
            if (scale_[j].hi > 0.0) column_.push_back(j);
        }
        const std::size_t live = column_.size();
        std::vector<double> lead(count_, 0.0);
        inverse_scale_.assign(c, Wide{});
        for (std::size_t j : column_) inverse_scale_[j] = Wide(1.0) / scale_[j];
        for (std::size_t i = 0; i < count_; ++i) {
            for (std::size_t j : column_) lead[i] = std::fmax(lead[i], std::fabs((rows[i][j] * inverse_scale_[j]).hi));
        }
        order_.resize(count_);
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t x, std::size_t y) { return lead[x] > lead[y]; });
        lanes_.assign(live, std::vector<Wide>(count_));
        for (std::size_t i = 0; i < count_; ++i) {
            for (std::size_t q = 0; q < live; ++q) {
                lanes_[q][i] = rows[order_[i]][column_[q]] * inverse_scale_[column_[q]];
            }
        }
        for (std::size_t q = 0; q < std::min(live, count_); ++q) {
            // The pivot is chosen on the high parts (a choice, not a value);
            // its size is then taken in full.
            std::size_t best = q;
            double best_size = -1.0;
            for (std::size_t l = q; l < live; ++l) {
                double size = 0.0;
                for (std::size_t i = q; i < count_; ++i) size += lanes_[l][i].hi * lanes_[l][i].hi;
                if (size > best_size) {
                    best_size = size;
                    best = l;
                }
            }
            std::swap(lanes_[q], lanes_[best]);
            std::swap(column_[q], column_[best]);
            Wide square;
            for (std::size_t i = q; i < count_; ++i) square += lanes_[q][i] * lanes_[q][i];
            const Wide size = sqrt(square);
            if (!(size.hi > cut)) break;
            const Wide alpha = lanes_[q][q].hi > 0.0 ? -size : size;
            std::vector<Wide> v(lanes_[q].begin() + static_cast<std::ptrdiff_t>(q), lanes_[q].end());
            v[0] -= alpha;
            Wide vv;
            for (const Wide& x : v) vv += x * x;
            reflectors_.push_back(std::move(v));
            twice_inverse_size_.push_back(vv.hi > 0.0 ? Wide(2.0) / vv : Wide{});
            for (std::size_t l = q + 1; l < live; ++l) reflect(q, lanes_[l]);
            diagonal_.push_back(alpha);
            inverse_diagonal_.push_back(Wide(1.0) / alpha);
        }
    }

    std::size_t rank() const { return inverse_diagonal_.size(); }

    // Q^T of column j of the rows, as apply_qt gives it, read from the
    // reduction: R's column where j was a pivot, the reflected lane where not.
    std::vector<Wide> reduced_column(std::size_t j) const {
        std::vector<Wide> z(count_);
        const auto at = static_cast<std::size_t>(std::find(column_.begin(), column_.end(), j) - column_.begin());
        if (at == column_.size()) return z;
        const std::size_t end = at < rank() ? at : count_;
        for (std::size_t p = 0; p < end; ++p) z[p] = lanes_[at][p] * scale_[j];
        if (at < rank()) z[at] = diagonal_[at] * scale_[j];
        return z;
    }
    // Q^T y, y in the rows' own order.
    std::vector<Wide> apply_qt(std::span<const Wide> y) const {
        std::vector<Wide> z(count_);
        for (std::size_t i = 0; i < count_; ++i) z[i] = y[order_[i]];
        for (std::size_t q = 0; q < rank(); ++q) reflect(q, z);
        return z;
    }
    // Q z, returned in the rows' own order.
    std::vector<Wide> apply_q(std::vector<Wide> z) const {
        for (std::size_t q = rank(); q-- > 0;) reflect(q, z);
        std::vector<Wide> y(count_);
        for (std::size_t i = 0; i < count_; ++i) y[order_[i]] = z[i];
        return y;
    }
    // The first rank() columns of Q, each over the rows in their own order:
    // Q e_q = H_0 .. H_q e_q, the later reflections reading below q alone.
    WideRows leading_columns() const {
        WideRows columns(rank());
        for (std::size_t q = 0; q < rank(); ++q) {
            std::vector<Wide> z(count_);
            z[q] = Wide(1.0);
            for (std::size_t p = q + 1; p-- > 0;) reflect(p, z);
            columns[q].resize(count_);
            for (std::size_t i = 0; i < count_; ++i) columns[q][order_[i]] = z[i];
        }
        return columns;
    }
    // x minimising |A x - b| with the unresolved directions at 0.
    std::vector<Wide> solve(std::span<const Wide> b) const { return back_substitute(apply_qt(b)); }
    // The same through the leading columns of Q (leading_columns()), for
    // targets of few nonzero entries: their part of Q^T b is read from the
    // rows they touch alone.
    std::vector<Wide> solve_sparse(const WideRows& leading, std::span<const Wide> b) const {
        std::vector<Wide> z(rank());
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (b[i].hi == 0.0) continue;
            for (std::size_t q = 0; q < rank(); ++q) z[q] += leading[q][i] * b[i];
        }
        return back_substitute(std::move(z));
    }

private:
    // x from z = Q^T b: R y = z over the resolved positions, then unpivoted
    // and unscaled.
    std::vector<Wide> back_substitute(std::vector<Wide> z) const {
        const std::size_t k = rank();
        for (std::size_t q = k; q-- > 0;) {
            for (std::size_t l = q + 1; l < k; ++l) z[q] -= lanes_[l][q] * z[l];
            z[q] *= inverse_diagonal_[q];
        }
        std::vector<Wide> x(scale_.size());
        for (std::size_t q = 0; q < k; ++q) x[column_[q]] = z[q] * inverse_scale_[column_[q]];
        return x;
    }

    void reflect(std::size_t q, std::vector<Wide>& z) const {
        const auto& v = reflectors_[q];
        if (!(twice_inverse_size_[q].hi > 0.0)) return;
        Wide dot;
        for (std::size_t i = 0; i < v.size(); ++i) dot += v[i] * z[q + i];
        const Wide s = dot * twice_inverse_size_[q];
        for (std::size_t i = 0; i < v.size(); ++i) z[q + i] -= s * v[i];
    }

    std::vector<Wide> scale_;               // each column's norm (0: no row reads it)
    std::size_t count_;                     // rows
    std::vector<std::size_t> column_;       // the column at each pivot position
    std::vector<std::size_t> order_;        // the row at each sorted position
    std::vector<std::vector<Wide>> lanes_;  // by position: the reduced column over the sorted rows
    std::vector<Wide> inverse_scale_;       // 1 / scale_ (0 where no row reads the column)
    std::vector<Wide> diagonal_;            // R's diagonal, by resolved position
    std::vector<Wide> inverse_diagonal_;    // its reciprocals
    std::vector<std::vector<Wide>> reflectors_;
    std::vector<Wide> twice_inverse_size_;  // 2 / v.v, by resolved position
};

}  // namespace

std::vector<std::vector<double>> stacked_least_squares_columns(std::span<const std::vector<double>> primary,
                                                               std::span<const std::vector<double>> targets,
                                                               std::span<const std::vector<double>> secondary,
                                                               double weight, std::size_t n) {
    for (const auto& b : targets) {
        if (b.size() != primary.size()) panic("least squares: one target per row");
    }
    for (const auto& row : primary) {
        if (row.size() < n) panic("least squares: a row is shorter than the column count");
    }
    for (const auto& row : secondary) {
        if (row.size() < n) panic("least squares: a row is shorter than the column count");
    }
    if (!(weight > 0.0)) secondary = {};
    const std::size_t count = primary.size();
    const std::size_t smooth = secondary.size();

    // An orthonormal basis Q = [Q1 Q2] of the unknowns, Q1 spanning what the
    // primary rows resolve, each row read at its own scale (the reduction of
    // A^T equilibrates its columns, A's rows), Q2 the rest. With x = Q1 u +
    // Q2 v the objective is |A Q1 u - b|^2 + weight^2 |B Q1 u + B Q2 v|^2:
    // for any u the best v solves B Q2 v = -B Q1 u, so u minimises
    // |A Q1 u - b|^2 + weight^2 |P B Q1 u|^2, P projecting away from B Q2's
    // columns. Each solve is as well conditioned as its own rows, where the
    // rows stacked as they stand would lose a direction only B fixes once the
    // weight falls below round-off of A; a weight that underflows leaves u at
    // A's own fit while B still decides v.
    WideRows transposed(n, std::vector<Wide>(count));
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < n; ++j) transposed[j][i] = primary[i][j];
    }
    const WideReduction basis(transposed, count, kUnresolvedPivot);
    const std::size_t k = basis.rank();
    const std::size_t free = n - k;
    const auto coordinates = [&](const std::vector<double>& row) {
        const std::vector<Wide> wide(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
        return basis.apply_qt(wide);
    };
    // The primary rows' coordinates are the reduction's own columns.
    WideRows fixed(count + smooth, std::vector<Wide>(k));
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<Wide> z = basis.reduced_column(i);
        std::copy_n(z.begin(), k, fixed[i].begin());
    }
    WideRows through(smooth, std::vector<Wide>(k));
    WideRows rest(smooth, std::vector<Wide>(free));
    for (std::size_t i = 0; i < smooth; ++i) {
        const std::vector<Wide> z = coordinates(secondary[i]);
        std::copy_n(z.begin(), k, through[i].begin());
        std::copy_n(z.begin() + static_cast<std::ptrdiff_t>(k), free, rest[i].begin());
    }
    const WideReduction others(rest, free, kUnresolvedPivot);
    std::vector<Wide> column(smooth);
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t i = 0; i < smooth; ++i) column[i] = through[i][q];
        std::vector<Wide> projected = others.apply_qt(column);
        std::fill_n(projected.begin(), others.rank(), Wide{});
        projected = others.apply_q(std::move(projected));
        for (std::size_t i = 0; i < smooth; ++i) fixed[count + i][q] = projected[i] * Wide(weight);
    }
    // Every direction of A Q1 is one the primary rows resolve: the fit reads
    // it however light its pivot.
    const WideReduction fit(fixed, k, 0.0);
    // Each target reads a few rows (a calibration's, one): Q's leading
    // columns, formed once, answer each from those rows alone.
    const WideRows leading = fit.leading_columns();
    // x = Q [u; v] with v = -(B Q2)^+ B Q1 u is linear in u: its map, column
    // q the answer to u = e_q, formed once.
    WideRows map(k);
    std::vector<Wide> left(smooth);
    for (std::size_t q = 0; q < k; ++q) {
        for (std::size_t i = 0; i < smooth; ++i) left[i] = -through[i][q];
        const std::vector<Wide> v = others.solve(left);
        std::vector<Wide> z(n);
        z[q] = Wide(1.0);
        std::copy(v.begin(), v.end(), z.begin() + static_cast<std::ptrdiff_t>(k));
        map[q] = basis.apply_q(std::move(z));
    }

    std::vector<std::vector<double>> columns;
    columns.reserve(targets.size());
    std::vector<Wide> target(count + smooth);
    for (const auto& b : targets) {
        std::fill(target.begin(), target.end(), Wide{});
        std::copy(b.begin(), b.end(), target.begin());
        const std::vector<Wide> u = fit.solve_sparse(leading, target);
        std::vector<double>& out = columns.emplace_back(n);
        for (std::size_t j = 0; j < n; ++j) {
            Wide x;
            for (std::size_t q = 0; q < k; ++q) x += map[q][j] * u[q];
            out[j] = x.value();
        }
    }
    return columns;
}

}  // namespace zadezozad::maths
