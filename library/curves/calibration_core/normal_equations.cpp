/*
 * Builds and solves the small dense systems a least-squares step needs. Jacobian rows are summed
 * into a symmetric normal matrix, which a Cholesky factor then solves by one forward and one
 * backward substitution. Where the rows are already triangular up to their order, triangular_order
 * finds that order, and the solve and the inverse that take it work on the rows directly. General
 * square systems go through pivoted elimination in place. Numerical failure comes back as nullopt
 * or false, while the size mismatches that are checked panic.
 */
#include "curves/calibration_core/normal_equations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/panic.hpp"

namespace zadezozad::curves {

// Sums the outer product of each row with itself over its first n entries, so longer rows are
// allowed and no rows give a zero matrix.
Matrix normal_matrix(std::span<const std::vector<double>> rows, std::size_t n) {
    Matrix normal(n, std::vector<double>(n, 0.0));
    for (const auto& r : rows) {
        if (r.size() < n) panic("normal_matrix: a Jacobian row is shorter than the column count");
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) normal[i][j] = normal[i][j] + r[i] * r[j];
        }
    }
    return normal;
}

// Only the shape is checked: solve divides by the diagonal, so the caller must supply one without
// zeros. Entries above it are not read.
CholeskyFactor CholeskyFactor::from_lower(Matrix lower) {
    for (const auto& row : lower) {
        if (row.size() != lower.size()) panic("CholeskyFactor: the factor must be square");
    }
    return CholeskyFactor(std::move(lower));
}

// Works row by row from the lower triangle of `a` alone. For {{4,2},{2,5}} it gives l00 = 2, l10 =
// 2/2 = 1 and l11 = sqrt(5 - 1) = 2.
std::optional<CholeskyFactor> cholesky(const Matrix& a) {
    const std::size_t n = a.size();
    Matrix l(n, std::vector<double>(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i <= j; ++i) {
            double x = a[j][i];
            for (std::size_t k = 0; k < i; ++k) x = x - l[j][k] * l[i][k];
            if (i == j) {
                // Written as a negation because a NaN fails every comparison and would slip past x
                // <= 0.
                if (!(x > 0.0)) return std::nullopt;  // zero, negative or NaN pivot
                l[j][j] = std::sqrt(x);
            } else {
                l[j][i] = x / l[i][i];
            }
        }
    }
    return CholeskyFactor(std::move(l));
}

std::vector<double> CholeskyFactor::solve(std::span<const double> b) const {
    const std::size_t n = rows_.size();
    if (b.size() != n) panic("CholeskyFactor::solve: the right-hand side does not match the factor");
    std::vector<double> y(n);
    for (std::size_t k = 0; k < n; ++k) {
        double s = b[k];
        for (std::size_t i = 0; i < k; ++i) s = s - rows_[k][i] * y[i];
        y[k] = s / rows_[k][k];
    }
    // The second pass solves with the transpose, hence rows_[i][k] down a column, and runs from
    // the last unknown up.
    std::vector<double> x(n);
    for (std::size_t k = n; k-- > 0;) {
        double s = y[k];
        for (std::size_t i = k + 1; i < n; ++i) s = s - rows_[i][k] * x[i];
        x[k] = s / rows_[k][k];
    }
    return x;
}

std::optional<std::vector<double>> solve_spd(const Matrix& a, std::span<const double> b) {
    auto factor = cholesky(a);
    if (!factor) return std::nullopt;
    return factor->solve(b);
}

// order[k] is the row whose last nonzero entry is in column k. Rows {3,2} and {5,0} give order
// {1,0}.
std::optional<std::vector<std::size_t>> triangular_order(std::span<const std::vector<double>> rows, std::size_t m) {
    if (rows.size() != m) return std::nullopt;
    std::vector<std::size_t> order(m, m);
    for (std::size_t i = 0; i < m; ++i) {
        if (rows[i].size() < m) panic("triangular_order: a row is shorter than the column count");
        std::size_t last = m;
        for (std::size_t j = m; j-- > 0;) {
            if (rows[i][j] != 0.0) {
                last = j;
                break;
            }
        }
        // m marks both an all-zero row and a column not yet claimed. With m rows and no column
        // claimed twice, every column ends up with a row.
        if (last == m || order[last] != m || !std::isfinite(rows[i][last])) return std::nullopt;
        order[last] = i;
    }
    return order;
}

std::vector<double> solve_triangular(std::span<const std::vector<double>> rows, std::span<const std::size_t> order,
                                     std::span<const double> b) {
    const std::size_t m = order.size();
    std::vector<double> x(m);
    for (std::size_t k = 0; k < m; ++k) {
        const std::vector<double>& row = rows[order[k]];
        // `b` is indexed by original row, `x` by column. With rows {3,2}, {5,0} and b = {7,5}, x0
        // = 5/5 = 1, then x1 = (7 - 3)/2 = 2.
        double s = b[order[k]];
        for (std::size_t l = 0; l < k; ++l) s -= row[l] * x[l];
        x[k] = s / row[k];
    }
    return x;
}

Matrix triangular_inverse(std::span<const std::vector<double>> rows, std::span<const std::size_t> order) {
    const std::size_t m = order.size();
    Matrix d(m, std::vector<double>(m, 0.0));
    std::vector<double> x(m);
    // Column c of the reordered inverse solves L x = e_c, zero above c.
    for (std::size_t c = 0; c < m; ++c) {
        for (std::size_t k = c; k < m; ++k) {
            const std::vector<double>& row = rows[order[k]];
            double s = k == c ? 1.0 : 0.0;
            // Starting at c skips the entries of `x` left over from earlier columns.
            for (std::size_t l = c; l < k; ++l) s -= row[l] * x[l];
            x[k] = s / row[k];
            // Storing under order[c] undoes the reordering, so the result multiplies a right-hand
            // side in original row order.
            d[k][order[c]] = x[k];
        }
    }
    return d;
}

std::optional<CholeskyFactor> cholesky_within_roundoff(const Matrix& a) {
    if (auto factor = cholesky(a)) return factor;
    const std::size_t n = a.size();
    // The first lift is relative to each diagonal entry and grows with the size: for n = 3 it is
    // 16 epsilon, then a thousand times more on each of two further tries.
    double floor = 4.0 * static_cast<double>(n + 1) * std::numeric_limits<double>::epsilon();
    for (int attempt = 0; attempt < 3; ++attempt, floor *= 1e3) {
        Matrix raised = a;
        // Each try starts again from `a`, so lifts do not add up. A diagonal entry that is not
        // positive gets none, and the factorisation still fails on it.
        for (std::size_t j = 0; j < n; ++j) raised[j][j] += floor * (a[j][j] > 0.0 ? a[j][j] : 0.0);
        if (auto factor = cholesky(raised)) return factor;
    }
    return std::nullopt;
}

// `b` must hold as many entries as `a` has rows; its copy is overwritten with the solution.
std::optional<std::vector<double>> solve_square(Matrix a, std::span<const double> b) {
    const std::size_t n = a.size();
    std::vector<double> flat;
    flat.reserve(n * n);
    for (const std::vector<double>& row : a) flat.insert(flat.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<double> x(b.begin(), b.end());
    if (!eliminate_square(flat, n, x, 1)) return std::nullopt;
    return x;
}

// Both arrays are row-major, `rhs` holding m right-hand sides side by side, and both are
// overwritten, even when it returns false partway.
bool eliminate_square(std::span<double> a, std::size_t n, std::span<double> rhs, std::size_t m) {
    const auto swap_rows = [](std::span<double> rows, std::size_t width, std::size_t r1, std::size_t r2) {
        std::swap_ranges(rows.begin() + static_cast<std::ptrdiff_t>(r1 * width),
                         rows.begin() + static_cast<std::ptrdiff_t>((r1 + 1) * width),
                         rows.begin() + static_cast<std::ptrdiff_t>(r2 * width));
    };
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < n; ++row) {
            // Taking the largest entry as pivot keeps the factors below at most 1 in size: a
            // column of 1 and -4 swaps, giving -0.25.
            if (std::fabs(a[row * n + col]) > std::fabs(a[pivot * n + col])) pivot = row;
        }
        if (!(std::fabs(a[pivot * n + col]) > 0.0) || !std::isfinite(a[pivot * n + col])) return false;
        if (pivot != col) {
            swap_rows(a, n, pivot, col);
            swap_rows(rhs, m, pivot, col);
        }
        for (std::size_t row = col + 1; row < n; ++row) {
            const double factor = a[row * n + col] / a[col * n + col];
            for (std::size_t k = col; k < n; ++k) a[row * n + k] -= factor * a[col * n + k];
            for (std::size_t c = 0; c < m; ++c) rhs[row * m + c] -= factor * rhs[col * m + c];
        }
    }
    for (std::size_t col = n; col-- > 0;) {
        for (std::size_t c = 0; c < m; ++c) {
            double sum = rhs[col * m + c];
            // Rows below `col` already hold their solved values, which is why this pass runs
            // upwards.
            for (std::size_t k = col + 1; k < n; ++k) sum -= a[col * n + k] * rhs[k * m + c];
            rhs[col * m + c] = sum / a[col * n + col];
        }
    }
    return true;
}

}  // namespace zadezozad::curves
