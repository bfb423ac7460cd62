#include "analytics/lenses/ladder_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>

#include <Eigen/Eigenvalues>
#include <fmt/format.h>

#include "analytics/lenses/matrix_checks.hpp"
#include "maths/normal_distribution.hpp"

namespace zadezozad::analytics::lenses {

namespace {

constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr int kMaxSweeps = 64;

double off_diagonal_norm(const StatMatrix& a) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = i + 1; j < a.size(); ++j) sum += a[i][j] * a[i][j];
    }
    return std::sqrt(sum);
}

void rotate(StatMatrix& a, StatMatrix& v, std::size_t p, std::size_t q) {
    const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
    const double sign = theta < 0.0 ? -1.0 : 1.0;
    const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
    const double c = 1.0 / std::sqrt(t * t + 1.0);
    const double s = t * c;
    const std::size_t n = a.size();
    for (std::size_t k = 0; k < n; ++k) {
        const double kp = a[k][p];
        const double kq = a[k][q];
        a[k][p] = c * kp - s * kq;
        a[k][q] = s * kp + c * kq;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const double pk = a[p][k];
        const double qk = a[q][k];
        a[p][k] = c * pk - s * qk;
        a[q][k] = s * pk + c * qk;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const double kp = v[k][p];
        const double kq = v[k][q];
        v[k][p] = c * kp - s * kq;
        v[k][q] = s * kp + c * kq;
    }
}

// What makes a square Q a covariance, whatever ladder it meets: finite,
// symmetric, no negative variance, and no eigenvalue below round-off
// (-1e-12 x the largest), which would let some ladder have a negative variance.
std::expected<void, LensError> check_square_covariance(const StatMatrix& q) {
    const std::size_t n = q.size();
    // A NaN diagonal would pass the symmetry test and read as a VaR of 0.
    if (auto finite = check_finite(q, "covariance Q"); !finite) return finite;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double difference = std::fabs(q[i][j] - q[j][i]);
            const double bound = 1e-9 * std::max({std::fabs(q[i][j]), std::fabs(q[j][i]), 1.0});
            if (!(difference <= bound)) return std::unexpected(LensError::not_symmetric(i, j, difference));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (q[i][i] < 0.0) return std::unexpected(LensError::negative_variance(i, q[i][i]));
    }
    if (n < 2) return {};
    Eigen::MatrixXd matrix(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // The symmetric part: the lower triangle is what the solver reads.
            matrix(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = 0.5 * q[i][j] + 0.5 * q[j][i];
        }
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(matrix, Eigen::EigenvaluesOnly);
    if (solver.info() != Eigen::Success) return std::unexpected(LensError::not_converged(0.0, 0.0));
    const auto& values = solver.eigenvalues();  // ascending
    const double smallest = values(0);
    const double largest = values(values.size() - 1);
    if (smallest < -1e-12 * std::max(largest, 0.0)) return std::unexpected(LensError::not_semi_definite(smallest, largest));
    return {};
}

// The symmetric part (Q + Q^T) / 2 of a covariance that passed the symmetry
// test: VaR and PCA both read it, so a Q asymmetric within the tolerance means
// the same matrix to either (Jacobi rotations assume a symmetric matrix).
StatMatrix symmetric_part(const StatMatrix& q) {
    StatMatrix out = q;
    for (std::size_t i = 0; i < q.size(); ++i) {
        for (std::size_t j = i + 1; j < q.size(); ++j) out[i][j] = out[j][i] = 0.5 * q[i][j] + 0.5 * q[j][i];
    }
    return out;
}

}  // namespace

std::expected<void, LensError> check_confidence(double confidence) {
    if (!std::isfinite(confidence) || !(confidence > 0.5 && confidence < 1.0)) {
        return std::unexpected(LensError::invalid_confidence(confidence));
    }
    return {};
}

std::expected<void, LensError> check_covariance(const StatMatrix& q) {
    if (auto ragged = check_rectangular(q); !ragged) return ragged;
    const std::size_t columns = q.empty() ? 0 : q.front().size();
    if (columns != q.size()) return std::unexpected(LensError::shape("covariance columns vs rows", q.size(), columns));
    return check_square_covariance(q);
}

std::expected<void, LensError> validate_covariance(const StatMatrix& q, std::size_t n) {
    if (q.empty() && n != 0) return std::unexpected(LensError::shape("covariance rows vs ladder buckets", n, 0));
    if (auto ragged = check_rectangular(q); !ragged) return ragged;
    if (q.size() != n) return std::unexpected(LensError::shape("covariance rows vs ladder buckets", n, q.size()));
    const std::size_t columns = q.empty() ? 0 : q.front().size();
    if (columns != n) return std::unexpected(LensError::shape("covariance columns vs ladder buckets", n, columns));
    return check_square_covariance(q);
}

std::expected<VarResult, LensError> parametric_var(const Ladder& ladder, const StatMatrix& q, double confidence) {
    if (auto ok = check_confidence(confidence); !ok) return std::unexpected(ok.error());
    if (auto valid = validate_covariance(q, ladder.size()); !valid) return std::unexpected(valid.error());
    return var_of_checked(ladder, q, confidence);
}

std::expected<VarResult, LensError> var_of_checked(const Ladder& ladder, const StatMatrix& given, double confidence) {
    const StatMatrix q = symmetric_part(given);
    const double z = maths::acklam_inverse_normal(confidence);
    const std::size_t n = ladder.size();
    std::vector<double> g(n, 0.0);
    double variance = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum += q[i][j] * ladder[j].second;
        g[i] = sum;
    }
    for (std::size_t i = 0; i < n; ++i) variance += ladder[i].second * g[i];
    // Finite inputs can still overflow: such a VaR is refused, never reported as 0.
    if (!std::isfinite(variance)) return std::unexpected(LensError::not_finite("the VaR's variance S\u1d40QS", variance));
    VarResult out;
    out.allocation.reserve(n);
    if (!(variance > 0.0)) {
        for (const auto& [label, value] : ladder) out.allocation.emplace_back(label, 0.0);
        return out;
    }
    const double root = std::sqrt(variance);
    out.var = z * root;
    for (std::size_t i = 0; i < n; ++i) {
        const double share = ladder[i].second * z * g[i] / root;
        if (!std::isfinite(share)) return std::unexpected(LensError::not_finite(fmt::format("the VaR allocation of {}", ladder[i].first.to_string()), share));
        out.allocation.emplace_back(ladder[i].first, share);
    }
    return out;
}

std::expected<std::vector<PcaComponent>, LensError> pca_from_loadings(const Ladder& ladder,
                                                                      const StatMatrix& loadings) {
    if (loadings.empty()) return std::vector<PcaComponent>{};
    if (auto ragged = check_rectangular(loadings); !ragged) return std::unexpected(ragged.error());
    if (loadings.front().size() != ladder.size()) {
        return std::unexpected(
            LensError::shape("loading columns vs ladder buckets", ladder.size(), loadings.front().size()));
    }
    if (auto finite = check_finite(loadings, "loadings L"); !finite) return std::unexpected(finite.error());
    std::vector<PcaComponent> out;
    out.reserve(loadings.size());
    for (std::size_t k = 0; k < loadings.size(); ++k) {
        double risk = 0.0;
        for (std::size_t i = 0; i < ladder.size(); ++i) risk += loadings[k][i] * ladder[i].second;
        out.push_back({fmt::format("PC{}", k + 1), risk, std::nullopt});
    }
    return out;
}

std::expected<EigenDecomposition, LensError> jacobi_eigen(const StatMatrix& q) {
    const std::size_t n = q.size();
    // Rotations run on Q over the power of two nearest its largest entry (an
    // exact division), so that neither the norm nor a rotation of a Q with
    // huge entries leaves the doubles; the eigenvalues are scaled back.
    double largest = 0.0;
    for (const auto& row : q) {
        for (double v : row) largest = std::max(largest, std::fabs(v));
    }
    const double scale = largest > 0.0 ? std::ldexp(1.0, std::ilogb(largest)) : 1.0;
    StatMatrix a = q;
    double frobenius = 0.0;
    for (auto& row : a) {
        for (double& v : row) {
            v /= scale;
            frobenius += v * v;
        }
    }
    const double tolerance = 1e-14 * std::max(std::sqrt(frobenius), kSmallestNormal);
    StatMatrix v(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) v[i][i] = 1.0;
    for (int sweep = 0;; ++sweep) {
        const double off = off_diagonal_norm(a);
        if (off <= tolerance) break;
        if (sweep == kMaxSweeps) return std::unexpected(LensError::not_converged(off, tolerance));
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t r = p + 1; r < n; ++r) {
                if (std::fabs(a[p][r]) <= kSmallestNormal) continue;
                rotate(a, v, p, r);
            }
        }
    }
    EigenDecomposition out;
    out.values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double value = a[i][i] * scale;
        if (!std::isfinite(value)) return std::unexpected(LensError::not_finite("the covariance's eigenvalue", value));
        out.values.push_back(value);
    }
    out.vectors = std::move(v);
    return out;
}

std::expected<std::vector<PcaComponent>, LensError> pca_from_covariance(const Ladder& ladder, const StatMatrix& q) {
    if (auto valid = validate_covariance(q, ladder.size()); !valid) return std::unexpected(valid.error());
    return pca_of_checked(ladder, q);
}

std::expected<std::vector<PcaComponent>, LensError> pca_of_checked(const Ladder& ladder, const StatMatrix& q) {
    auto eigen = jacobi_eigen(symmetric_part(q));
    if (!eigen) return std::unexpected(eigen.error());
    const std::size_t n = ladder.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return std::strong_order(eigen->values[x], eigen->values[y]) > 0;
    });
    std::vector<PcaComponent> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t column = order[k];
        double risk = 0.0;
        for (std::size_t i = 0; i < n; ++i) risk += eigen->vectors[i][column] * ladder[i].second;
        out.push_back({fmt::format("PC{}", k + 1), risk, eigen->values[column]});
    }
    return out;
}

}  // namespace zadezozad::analytics::lenses
