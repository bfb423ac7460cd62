#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace zadezozad::curves {

// The dense least-squares kernel of the calibrations: normal matrices, the
// Cholesky factor and its solves. Matrices are small (one row or column per
// pillar or helper) and dense. Every sum runs in one fixed order, written as
// plain loops, so a solve gives the same bits on every platform and build.
using Matrix = std::vector<std::vector<double>>;

// N = sum over rows r of r r^T over the first n entries of each row; both
// triangles are filled. A row shorter than n is a broken invariant.
Matrix normal_matrix(std::span<const std::vector<double>> rows, std::size_t n);

// L with A = L L^T: full rows, zero above the diagonal, positive diagonal.
class CholeskyFactor {
public:
    // Adopts rows already in factor form (square, lower triangular, positive
    // diagonal); for callers that hold a factor from elsewhere.
    static CholeskyFactor from_lower(Matrix lower);

    // x with L L^T x = b; b must have one entry per row.
    std::vector<double> solve(std::span<const double> b) const;

    const Matrix& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }

private:
    explicit CholeskyFactor(Matrix rows) : rows_(std::move(rows)) {}
    Matrix rows_;
    friend std::optional<CholeskyFactor> cholesky(const Matrix& a);
};

// Row by row (Cholesky-Banachiewicz), reading only the lower triangle. None
// when a pivot is zero, negative or NaN: no tolerance, any positive pivot passes.
std::optional<CholeskyFactor> cholesky(const Matrix& a);

// The factor of a normal matrix that is positive semi-definite only to
// round-off (a direction that rows of weights many decades apart fix, or that
// no row fixes): cholesky, and where it fails, cholesky of the matrix with
// each diagonal entry raised by a few units of round-off of itself, then by
// a thousand and a million times that (a zero diagonal entry, a parameter no
// row reads, stays zero, so such a matrix stays singular). Such a direction
// is read as double precision can read it, the rest unchanged beyond
// round-off. None when even the largest raise fails.
std::optional<CholeskyFactor> cholesky_within_roundoff(const Matrix& a);

// cholesky then solve; none when the matrix is not positive definite.
std::optional<std::vector<double>> solve_spd(const Matrix& a, std::span<const double> b);

// A square system whose rows, reordered, are lower triangular, as a staged
// bootstrap's are (each helper's row ends at its own pillar): position j
// holds the row whose last non-zero entry, finite, is in column j. None when
// the m rows (over their first m entries) have no such order. Such a system
// solves by substitution in m^2 operations, and inverts in about m^3/6,
// where normal equations and Cholesky take some 2m^3 and square the
// condition number.
std::optional<std::vector<std::size_t>> triangular_order(std::span<const std::vector<double>> rows, std::size_t m);

// x with a x = b for a small square a, by elimination with partial pivoting;
// none when a pivot is zero or not finite.
std::optional<std::vector<double>> solve_square(Matrix a, std::span<const double> b);

// The same elimination in place, for the n x n row-major `a` and `m` right-hand
// sides at once (`rhs` n x m, row-major), which become the solutions: each
// column gets what solve_square gives for it alone. False when a pivot is
// zero or not finite (`a` and `rhs` then hold the elimination so far).
bool eliminate_square(std::span<double> a, std::size_t n, std::span<double> rhs, std::size_t m);

// x with rows x = b, for rows in `order`.
std::vector<double> solve_triangular(std::span<const std::vector<double>> rows, std::span<const std::size_t> order,
                                     std::span<const double> b);

// The inverse of the rows in `order`: column i answers a unit change of the
// right-hand side of row i.
Matrix triangular_inverse(std::span<const std::vector<double>> rows, std::span<const std::size_t> order);

}  // namespace zadezozad::curves
