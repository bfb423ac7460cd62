#include "instruments/rates/bonds/least_squares_stillness.hpp"

#include <algorithm>
#include <cmath>

namespace zadezozad::instruments {

namespace {

// An equilibrated pivot this far below the largest carries no information
// beyond the round-off of the columns it was reduced from.
constexpr double kRankCut = 1e-13;
// How many times the objective's round-off a single parameter's best fall
// may reach at a point the search cannot leave.
constexpr double kLevelSlack = 16.0;

// J (equilibrated, with mu's damping rows below it) = Q R P^T, and Q^T of the
// right-hand side -r, over the columns not held.
struct Factored {
    std::vector<std::size_t> live;   // the parameter of each equilibrated column
    std::vector<double> scale;       // the norm each was divided by
    std::vector<std::vector<double>> columns;  // R above the diagonal, by column
    std::vector<double> diagonal;    // R's diagonal
    std::vector<std::size_t> order;  // the equilibrated column at each pivot
    std::vector<double> rhs;         // Q^T (-r, 0)
    std::size_t rank = 0;
};

std::optional<Factored> factor(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                               double mu, const std::vector<bool>& held) {
    const std::size_t m = jacobian.size();
    Factored f;
    for (std::size_t j = 0; j < held.size(); ++j) {
        double total = 0.0;
        for (std::size_t i = 0; i < m; ++i) total += jacobian[i][j] * jacobian[i][j];
        if (!std::isfinite(total)) return std::nullopt;
        if (held[j] || !(total > 0.0)) continue;
        f.live.push_back(j);
        f.scale.push_back(std::sqrt(total));
    }
    for (double x : residuals) {
        if (!std::isfinite(x)) return std::nullopt;
    }
    const std::size_t n = f.live.size();
    const std::size_t rows = m + (mu > 0.0 ? n : 0);
    auto& a = f.columns;
    a.assign(n, std::vector<double>(rows, 0.0));
    for (std::size_t q = 0; q < n; ++q) {
        for (std::size_t i = 0; i < m; ++i) a[q][i] = jacobian[i][f.live[q]] / f.scale[q];
        if (mu > 0.0) a[q][m + q] = std::sqrt(mu);
    }
    f.rhs.assign(rows, 0.0);
    for (std::size_t i = 0; i < m; ++i) f.rhs[i] = -residuals[i];
    f.order.resize(n);
    for (std::size_t q = 0; q < n; ++q) f.order[q] = q;
    f.diagonal.assign(n, 0.0);
    double first_pivot = 0.0;
    for (std::size_t q = 0; q < n; ++q) {
        // The remaining column with the largest norm below row q leads.
        std::size_t best = q;
        double best_norm = -1.0;
        for (std::size_t c = q; c < n; ++c) {
            double total = 0.0;
            for (std::size_t i = q; i < rows; ++i) total += a[c][i] * a[c][i];
            if (total > best_norm) {
                best_norm = total;
                best = c;
            }
        }
        std::swap(a[q], a[best]);
        std::swap(f.order[q], f.order[best]);
        const double norm = std::sqrt(best_norm);
        if (q == 0) first_pivot = norm;
        if (!(norm > kRankCut * first_pivot)) break;
        // The Householder reflector taking column q below the diagonal to zero.
        const double alpha = a[q][q] > 0.0 ? -norm : norm;
        std::vector<double> v(a[q].begin() + static_cast<std::ptrdiff_t>(q), a[q].end());
        v[0] -= alpha;
        double vv = 0.0;
        for (double x : v) vv += x * x;
        if (vv > 0.0) {
            const auto reflect = [&](std::vector<double>& column) {
                double dot = 0.0;
                for (std::size_t i = 0; i < v.size(); ++i) dot += v[i] * column[q + i];
                const double s = 2.0 * dot / vv;
                for (std::size_t i = 0; i < v.size(); ++i) column[q + i] -= s * v[i];
            };
            for (std::size_t c = q + 1; c < n; ++c) reflect(a[c]);
            reflect(f.rhs);
        }
        f.diagonal[q] = alpha;
        f.rank = q + 1;
    }
    return f;
}

// R x = b over the leading rank rows.
std::vector<double> back_substitute(const Factored& f, std::vector<double> b) {
    for (std::size_t q = f.rank; q-- > 0;) {
        for (std::size_t c = q + 1; c < f.rank; ++c) b[q] -= f.columns[c][q] * b[c];
        b[q] /= f.diagonal[q];
    }
    return b;
}

std::vector<double> step_of(const Factored& f, std::size_t parameters) {
    const std::vector<double> solved =
        back_substitute(f, std::vector<double>(f.rhs.begin(), f.rhs.begin() + static_cast<std::ptrdiff_t>(f.rank)));
    std::vector<double> step(parameters, 0.0);
    for (std::size_t q = 0; q < f.rank; ++q) step[f.live[f.order[q]]] = solved[q] / f.scale[f.order[q]];
    return step;
}

}  // namespace

std::optional<std::vector<double>> damped_least_squares_step(std::span<const std::vector<double>> jacobian,
                                                            std::span<const double> residuals, double mu,
                                                            const std::vector<bool>& held) {
    const auto f = factor(jacobian, residuals, mu, held);
    if (!f) return std::nullopt;
    return step_of(*f, held.size());
}

std::optional<std::vector<double>> bounded_least_squares_step(std::span<const std::vector<double>> jacobian,
                                                             std::span<const double> residuals, double mu,
                                                             const std::vector<bool>& held,
                                                             std::span<const double> lower,
                                                             std::span<const double> upper) {
    const std::size_t n = held.size();
    const std::size_t m = residuals.size();
    std::vector<double> squares(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < m; ++i) squares[j] += jacobian[i][j] * jacobian[i][j];
    }
    std::vector<double> d(n, 0.0);
    std::vector<bool> pinned = held;  // held, or on a bound
    std::vector<double> shifted(m, 0.0);
    // Each round either pins a parameter on a bound or lets one go; a few
    // rounds a parameter settle any box of this size.
    for (std::size_t round = 0; round < 4 * n + 4; ++round) {
        // The residuals' linear model with the pinned parameters where they are.
        for (std::size_t i = 0; i < m; ++i) {
            shifted[i] = residuals[i];
            for (std::size_t j = 0; j < n; ++j) {
                if (pinned[j] && !held[j]) shifted[i] += jacobian[i][j] * d[j];
            }
        }
        const auto free_step = damped_least_squares_step(jacobian, shifted, mu, pinned);
        if (!free_step) return std::nullopt;
        // How far towards the free parameters' step the box lets them go.
        double reach = 1.0;
        std::size_t stopper = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (pinned[j]) continue;
            const double target = (*free_step)[j];
            const double bound = target < lower[j] ? lower[j] : target > upper[j] ? upper[j] : target;
            if (bound == target) continue;
            const double part = (bound - d[j]) / (target - d[j]);
            if (part < reach) {
                reach = std::max(part, 0.0);
                stopper = j;
            }
        }
        for (std::size_t j = 0; j < n; ++j) {
            if (!pinned[j]) d[j] = std::clamp(d[j] + reach * ((*free_step)[j] - d[j]), lower[j], upper[j]);
        }
        if (stopper < n) {
            d[stopper] = (*free_step)[stopper] < lower[stopper] ? lower[stopper] : upper[stopper];
            pinned[stopper] = true;
            continue;
        }
        // Inside the box: a pinned parameter whose model falls inward is let go.
        std::size_t freed = n;
        double strongest = 0.0;
        double scale = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            double linear = residuals[i];
            for (std::size_t j = 0; j < n; ++j) {
                if (!held[j]) linear += jacobian[i][j] * d[j];
            }
            shifted[i] = linear;
            scale += linear * linear;
        }
        for (std::size_t j = 0; j < n; ++j) {
            if (!pinned[j] || held[j]) continue;
            double slope = mu * squares[j] * d[j];
            for (std::size_t i = 0; i < m; ++i) slope += jacobian[i][j] * shifted[i];
            const bool inward = (d[j] <= lower[j] && slope < 0.0) || (d[j] >= upper[j] && slope > 0.0);
            const double noise = kRankCut * std::sqrt(squares[j] * scale);
            if (inward && std::fabs(slope) > noise && std::fabs(slope) > strongest) {
                strongest = std::fabs(slope);
                freed = j;
            }
        }
        if (freed == n) return d;
        pinned[freed] = false;
    }
    return d;
}

bool stationary_within_round_off(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                                 std::span<const double> residual_round_off,
                                 std::span<const double> jacobian_round_off, const std::vector<bool>& held) {
    double through_jacobian = 0.0;
    for (std::size_t i = 0; i < residuals.size(); ++i) through_jacobian += jacobian_round_off[i] * std::fabs(residuals[i]);
    for (std::size_t j = 0; j < held.size(); ++j) {
        if (held[j]) continue;
        double gradient = 0.0;
        double noise = through_jacobian;
        for (std::size_t i = 0; i < residuals.size(); ++i) {
            gradient += jacobian[i][j] * residuals[i];
            noise += std::fabs(jacobian[i][j]) * residual_round_off[i];
        }
        if (!(std::fabs(gradient) <= noise)) return false;
    }
    return true;
}

bool level_within_round_off(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                            std::span<const double> residual_round_off, const std::vector<bool>& held) {
    double objective_round_off = 0.0;
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        objective_round_off += 2.0 * std::fabs(residuals[i]) * residual_round_off[i];
    }
    for (std::size_t j = 0; j < held.size(); ++j) {
        if (held[j]) continue;
        double gradient = 0.0;
        double curvature = 0.0;
        for (std::size_t i = 0; i < residuals.size(); ++i) {
            gradient += jacobian[i][j] * residuals[i];
            curvature += jacobian[i][j] * jacobian[i][j];
        }
        if (!(gradient * gradient <= kLevelSlack * objective_round_off * curvature)) return false;
    }
    return true;
}

}  // namespace zadezozad::instruments
