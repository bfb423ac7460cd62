#include "maths/wide_least_squares.hpp"

#include <cmath>
#include <limits>

#include "maths/double_double.hpp"

namespace zadezozad::maths {

namespace {

using Wide = DoubleDouble;

// The row in double-double, its entries made to sum to exactly zero where
// they do so within `tied_ulps` units of round-off of their sizes.
std::vector<Wide> tied_row(std::span<const double> row, std::size_t n, double tied_ulps) {
    std::vector<Wide> wide(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
    Wide sum;
    double size = 0.0;
    std::size_t largest = 0;
    int read = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (row[j] == 0.0) continue;
        ++read;
        sum += Wide(row[j]);
        size += std::fabs(row[j]);
        if (std::fabs(row[j]) > std::fabs(row[largest])) largest = j;
    }
    const double excess = sum.value();
    if (read >= 2 && excess != 0.0 && std::fabs(excess) <= tied_ulps * std::numeric_limits<double>::epsilon() * size) {
        wide[largest] -= sum;
    }
    return wide;
}

}  // namespace

std::optional<std::vector<double>> wide_least_squares(std::span<const std::vector<double>> rows,
                                                      std::span<const double> b, std::size_t n, double tied_ulps) {
    // The upper triangle of A^T A and A^T b, each a sum of double-double
    // products; zero entries, most of a sparse row's, are passed over.
    std::vector<Wide> gram(n * n);
    std::vector<Wide> rhs(n);
    std::vector<std::size_t> nonzero;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<Wide> row = tied_row(rows[i], n, tied_ulps);
        nonzero.clear();
        for (std::size_t j = 0; j < n; ++j) {
            if (row[j].hi != 0.0) nonzero.push_back(j);
        }
        for (std::size_t p = 0; p < nonzero.size(); ++p) {
            const Wide a = row[nonzero[p]];
            rhs[nonzero[p]] += a * Wide(b[i]);
            for (std::size_t q = p; q < nonzero.size(); ++q) gram[nonzero[p] * n + nonzero[q]] += a * row[nonzero[q]];
        }
    }
    // Equilibrated by the diagonal, so the pivots read each direction at
    // the scale of the columns that make it; an unread column is left out.
    std::vector<double> scale(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        const double d = gram[j * n + j].value();
        if (!std::isfinite(d)) return std::nullopt;
        if (d > 0.0) scale[j] = 1.0 / std::sqrt(d);
    }
    for (std::size_t p = 0; p < n; ++p) {
        rhs[p] *= Wide(scale[p]);
        for (std::size_t q = p; q < n; ++q) gram[p * n + q] *= Wide(scale[p]) * Wide(scale[q]);
    }
    // Cholesky, upper: gram = U^T U, U held in gram's upper triangle.
    for (std::size_t k = 0; k < n; ++k) {
        if (scale[k] == 0.0) continue;
        Wide pivot = gram[k * n + k];
        for (std::size_t t = 0; t < k; ++t) {
            if (scale[t] != 0.0) pivot -= gram[t * n + k] * gram[t * n + k];
        }
        if (!(pivot.value() > kWideUnresolvedPivot)) return std::nullopt;
        const Wide root = sqrt(pivot);
        gram[k * n + k] = root;
        for (std::size_t q = k + 1; q < n; ++q) {
            if (scale[q] == 0.0) continue;
            Wide entry = gram[k * n + q];
            for (std::size_t t = 0; t < k; ++t) {
                if (scale[t] != 0.0) entry -= gram[t * n + k] * gram[t * n + q];
            }
            gram[k * n + q] = entry / root;
        }
    }
    // U^T y = A^T b, then U z = y.
    std::vector<Wide> z(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (scale[k] == 0.0) continue;
        Wide entry = rhs[k];
        for (std::size_t t = 0; t < k; ++t) {
            if (scale[t] != 0.0) entry -= gram[t * n + k] * z[t];
        }
        z[k] = entry / gram[k * n + k];
    }
    for (std::size_t k = n; k-- > 0;) {
        if (scale[k] == 0.0) continue;
        Wide entry = z[k];
        for (std::size_t q = k + 1; q < n; ++q) {
            if (scale[q] != 0.0) entry -= gram[k * n + q] * z[q];
        }
        z[k] = entry / gram[k * n + k];
    }
    std::vector<double> x(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        x[j] = (z[j] * Wide(scale[j])).value();
        if (!std::isfinite(x[j])) return std::nullopt;
    }
    return x;
}

}  // namespace zadezozad::maths
