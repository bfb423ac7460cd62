#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "maths/pivoted_least_squares.hpp"

namespace zadezozad::instruments {

// The small dense least-squares kernel of a parametric fit's search: the step
// that best solves J d = -r (rows of J as given, columns the parameters), and
// the test that a point is stationary because the Gauss-Newton step from it
// moves no parameter beyond round-off.

// The d minimising |J d + r|^2 + mu sum_j (c_j d_j)^2, with c_j the norm of
// column j (Marquardt's scaling, so each parameter is damped on its own
// scale; mu = 0 is the Gauss-Newton step). Solved by the pivoted Householder
// fit of maths::pivoted_least_squares on the equilibrated columns, never
// through the normal matrix, so a fit whose columns are nearly parallel
// keeps its precision.
// Columns that are `held`, or whose equilibrated pivot falls to round-off of
// the largest, take no step. None when J or r holds a value that is not finite.
std::optional<std::vector<double>> damped_least_squares_step(std::span<const std::vector<double>> jacobian,
                                                            std::span<const double> residuals, double mu,
                                                            const std::vector<bool>& held);

// The step of `damped_least_squares_step` kept within a box: lower_j <= d_j
// <= upper_j, where lower_j <= 0 <= upper_j (the point lies in its box). A
// parameter the step would carry past a bound is held on it and the rest
// solved again; one held on a bound whose linear model gains by moving back
// inside is let go (a bounded-variable least-squares active set), so the
// step is the damped model's lowest point in the box. None as for the
// unbounded step.
std::optional<std::vector<double>> bounded_least_squares_step(std::span<const std::vector<double>> jacobian,
                                                             std::span<const double> residuals, double mu,
                                                             const std::vector<bool>& held,
                                                             std::span<const double> lower,
                                                             std::span<const double> upper);

// The buffers of the steps above, kept by a search that takes many: once grown
// to its system, a step through them allocates nothing.
struct LeastSquaresStepWorkspace {
    maths::PivotedFitWorkspace fit;
    std::vector<double> target, column_squares, shifted, free_step;
    std::vector<bool> pinned;
};

// The two steps above written to `step` through `workspace`, with the same
// arithmetic; false where they give none.
bool damped_least_squares_step(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                               double mu, const std::vector<bool>& held, LeastSquaresStepWorkspace& workspace,
                               std::vector<double>& step);
bool bounded_least_squares_step(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                                double mu, const std::vector<bool>& held, std::span<const double> lower,
                                std::span<const double> upper, LeastSquaresStepWorkspace& workspace,
                                std::vector<double>& step);

// Nielsen's damping schedule for a Levenberg-Marquardt search: after a step
// that gained `gain` of the fall its linear model promised, the damping falls
// by up to a third of itself (less the poorer the gain); after a refused step
// it grows, faster with each refusal in a row.
struct NielsenDamping {
    double mu;
    double growth = 2.0;
    void accepted(double gain, double floor) {
        const double shape = 2.0 * gain - 1.0;
        mu = std::max(mu * std::max(1.0 / 3.0, 1.0 - shape * shape * shape), floor);
        growth = 2.0;
    }
    void refused() {
        mu *= growth;
        growth *= 2.0;
    }
};

// Damped steps, the damping following `damping` from its value up to `cap`,
// until one lowers the objective: `step(mu)` gives the step at a damping (none
// where the system holds a value that is not finite), `lowers(step)` takes it
// where it lowers the objective and says with `gain` how much of its promise
// it kept. Whether one did; none where a step could not be formed.
template <class Step, class Lowers>
std::optional<bool> first_lowering_step(NielsenDamping& damping, double cap, double floor, const Step& step,
                                        const Lowers& lowers, const double& gain) {
    while (damping.mu <= cap) {
        const auto tried = step(damping.mu);
        if (!tried) return std::nullopt;
        if (lowers(*tried)) {
            damping.accepted(gain, floor);
            return true;
        }
        damping.refused();
    }
    return false;
}

// Whether no parameter of a least-squares point can still move beyond
// round-off: each component of the gradient J^T r is within what round-off
// alone puts into it. Row i of the residuals is known to e_i
// (`residual_round_off`) and of the Jacobian to d_i (`jacobian_round_off`;
// e_i over the bump for central differences), so g_j carries up to
// sum_i d_i |r_i| + |J_ij| e_i of noise, and the Gauss-Newton step
// (J^T J)^-1 g then moves each parameter no further than that noise would.
// Each parameter is read on its own scale, so one only a light bond reads is
// held to its own round-off, not to the whole system's. Held columns are not
// read.
bool stationary_within_round_off(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                                 std::span<const double> residual_round_off,
                                 std::span<const double> jacobian_round_off, const std::vector<bool>& held);

// Whether, at a point where no step lowers the objective any more, that is
// because the objective has reached its own round-off: moving any one
// parameter to its best place along its gradient would lower sum r^2 by
// g_j^2 / (J^T J)_jj, no more than a few times the round-off the residuals
// put into the objective (sum_i 2 |r_i| e_i). Held columns are not read.
bool level_within_round_off(std::span<const std::vector<double>> jacobian, std::span<const double> residuals,
                            std::span<const double> residual_round_off, const std::vector<bool>& held);

}  // namespace zadezozad::instruments
