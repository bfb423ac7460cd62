#include "instruments/rates/bonds/least_squares_stillness.hpp"

#include <algorithm>
#include <cmath>

#include "maths/pivoted_least_squares.hpp"

namespace zadezozad::instruments {

namespace {

// An equilibrated pivot this far below the largest carries no information
// beyond the round-off of the columns it was reduced from.
constexpr double kRankCut = 1e-13;
// How many times the objective's round-off a single parameter's best fall
// may reach at a point the search cannot leave.
constexpr double kLevelSlack = 16.0;

}  // namespace

bool damped_least_squares_step(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                               double mu, const std::vector<bool>& held, LeastSquaresStepWorkspace& workspace,
                               std::vector<double>& step) {
    // Each column's sum of squares, summed in row order in one pass.
    std::vector<double>& totals = workspace.column_squares;
    totals.assign(held.size(), 0.0);
    for (const auto& row : jacobian) {
        for (std::size_t j = 0; j < held.size(); ++j) totals[j] += row[j] * row[j];
    }
    for (double total : totals) {
        if (!std::isfinite(total)) return false;
    }
    std::vector<double>& target = workspace.target;
    target.resize(residuals.size());
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        if (!std::isfinite(residuals[i])) return false;
        target[i] = -residuals[i];
    }
    // The Jacobian's rows are prices and their sensitivities, far from
    // underflow; a step is taken afresh at each point, so it needs neither the
    // row order nor the refinement a final fit would.
    const maths::PivotedFitRule rule{.unresolved = kRankCut,
                                     .relative_cut = true,
                                     .sort_rows = false,
                                     .underflow_safe_norm = false,
                                     .refinements = 0,
                                     .damping = mu};
    maths::pivoted_least_squares(jacobian, target, held.size(), rule, held, workspace.fit, step);
    return true;
}

std::optional<std::vector<double>> damped_least_squares_step(std::span<const std::vector<double>> jacobian,
                                                            std::span<const double> residuals, double mu,
                                                            const std::vector<bool>& held) {
    LeastSquaresStepWorkspace workspace;
    std::vector<double> step;
    if (!damped_least_squares_step(jacobian, residuals, mu, held, workspace, step)) return std::nullopt;
    return step;
}

bool bounded_least_squares_step(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                                double mu, const std::vector<bool>& held, std::span<const double> lower,
                                std::span<const double> upper, LeastSquaresStepWorkspace& workspace,
                                std::vector<double>& d) {
    const std::size_t n = held.size();
    const std::size_t m = residuals.size();
    // The columns' sums of squares, as each damped step sums them.
    const std::vector<double>& squares = workspace.column_squares;
    d.assign(n, 0.0);
    std::vector<bool>& pinned = workspace.pinned;  // held, or on a bound
    pinned = held;
    std::vector<double>& shifted = workspace.shifted;
    shifted.assign(m, 0.0);
    std::vector<double>& free_step = workspace.free_step;
    // Each round either pins a parameter on a bound or lets one go; a few
    // rounds a parameter settle any box of this size.
    for (std::size_t round = 0; round < 4 * n + 4; ++round) {
        // The residuals' linear model with the pinned parameters where they are.
        bool moved = false;
        for (std::size_t j = 0; j < n; ++j) moved = moved || (pinned[j] && !held[j]);
        for (std::size_t i = 0; i < m; ++i) {
            shifted[i] = residuals[i];
            if (!moved) continue;
            for (std::size_t j = 0; j < n; ++j) {
                if (pinned[j] && !held[j]) shifted[i] += jacobian[i][j] * d[j];
            }
        }
        if (!damped_least_squares_step(jacobian, shifted, mu, pinned, workspace, free_step)) return false;
        // How far towards the free parameters' step the box lets them go.
        double reach = 1.0;
        std::size_t stopper = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (pinned[j]) continue;
            const double target = free_step[j];
            const double bound = target < lower[j] ? lower[j] : target > upper[j] ? upper[j] : target;
            if (bound == target) continue;
            const double part = (bound - d[j]) / (target - d[j]);
            if (part < reach) {
                reach = std::max(part, 0.0);
                stopper = j;
            }
        }
        for (std::size_t j = 0; j < n; ++j) {
            if (!pinned[j]) d[j] = std::clamp(d[j] + reach * (free_step[j] - d[j]), lower[j], upper[j]);
        }
        if (stopper < n) {
            d[stopper] = free_step[stopper] < lower[stopper] ? lower[stopper] : upper[stopper];
            pinned[stopper] = true;
            continue;
        }
        // Inside the box: a pinned parameter whose model falls inward is let go.
        bool on_bound = false;
        for (std::size_t j = 0; j < n; ++j) on_bound = on_bound || (pinned[j] && !held[j]);
        if (!on_bound) return true;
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
        if (freed == n) return true;
        pinned[freed] = false;
    }
    return true;
}

std::optional<std::vector<double>> bounded_least_squares_step(std::span<const std::vector<double>> jacobian,
                                                             std::span<const double> residuals, double mu,
                                                             const std::vector<bool>& held,
                                                             std::span<const double> lower,
                                                             std::span<const double> upper) {
    LeastSquaresStepWorkspace workspace;
    std::vector<double> step;
    if (!bounded_least_squares_step(jacobian, residuals, mu, held, lower, upper, workspace, step)) return std::nullopt;
    return step;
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
