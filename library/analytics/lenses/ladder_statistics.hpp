#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/lens_label.hpp"
#include "analytics/lenses/lens_error.hpp"

namespace zadezozad::analytics {

using Ladder = std::vector<std::pair<LensLabel, double>>;
using StatMatrix = std::vector<std::vector<double>>;

// Covariance VaR z * sqrt(S^T Q S) with its Euler allocation, which sums to it.
struct VarResult {
    double var = 0.0;
    Ladder allocation;
};

// The risk along one principal component: "PC1", ...; the variance is the
// component's eigenvalue when it came from a covariance.
struct PcaComponent {
    std::string label;
    double risk;
    std::optional<double> variance;
    friend bool operator==(const PcaComponent&, const PcaComponent&) = default;
};

// Eigenvalues (unsorted, the diagonal after the sweeps) and eigenvectors as
// columns of `vectors`.
struct EigenDecomposition {
    std::vector<double> values;
    StatMatrix vectors;
};

namespace lenses {

// A VaR confidence strictly inside (0.5, 1).
std::expected<void, LensError> check_confidence(double confidence);

// What Q must be to serve as a covariance of any ladder: square, finite,
// symmetric within 1e-9 relative (1 absolute below 1), no negative variance
// and no eigenvalue below -1e-12 x the largest (positive semi-definite up to
// round-off). An eigen-decomposition: run it once per covariance.
std::expected<void, LensError> check_covariance(const StatMatrix& q);

// Q is n x n, then everything check_covariance asks.
std::expected<void, LensError> validate_covariance(const StatMatrix& q, std::size_t n);

// The confidence is checked first, strictly inside (0.5, 1); z is Acklam's
// quantile. A variance that is not positive (round-off below zero) gives VaR 0
// and zero allocations; one that overflows is refused.
std::expected<VarResult, LensError> parametric_var(const Ladder& ladder, const StatMatrix& q, double confidence);

// parametric_var on a confidence and a covariance already checked, the
// covariance sized to the ladder. VaR and PCA both read the symmetric part of
// a covariance, which the check lets differ from Q within its tolerance.
std::expected<VarResult, LensError> var_of_checked(const Ladder& ladder, const StatMatrix& q, double confidence);

// One component per row of the loadings, risk = row . S.
std::expected<std::vector<PcaComponent>, LensError> pca_from_loadings(const Ladder& ladder,
                                                                      const StatMatrix& loadings);

// Q's eigenpairs by descending eigenvalue (stable), risk = eigenvector . S.
std::expected<std::vector<PcaComponent>, LensError> pca_from_covariance(const Ladder& ladder, const StatMatrix& q);
// The same on a covariance already checked and sized to the ladder.
std::expected<std::vector<PcaComponent>, LensError> pca_of_checked(const Ladder& ladder, const StatMatrix& q);

// Cyclic Jacobi: at most 64 sweeps, stopping once the off-diagonal norm is
// within 1e-14 of Q's Frobenius norm; still above it after 64 sweeps is an error.
std::expected<EigenDecomposition, LensError> jacobi_eigen(const StatMatrix& q);

}  // namespace lenses

}  // namespace zadezozad::analytics
