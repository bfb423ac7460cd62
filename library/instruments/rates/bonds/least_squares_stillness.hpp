#pragma once

#include <optional>
#include <span>
#include <vector>

namespace zadezozad::instruments {

// The small dense least-squares kernel of a parametric fit's search: the step
// that best solves J d = -r (rows of J as given, columns the parameters), and
// the test that a point is stationary because the Gauss-Newton step from it
// moves no parameter beyond round-off.

// The d minimising |J d + r|^2 + mu sum_j (c_j d_j)^2, with c_j the norm of
// column j (Marquardt's scaling, so each parameter is damped on its own
// scale; mu = 0 is the Gauss-Newton step). Solved by Householder QR with
// column pivoting on the equilibrated columns, never through the normal
// matrix, so a fit whose columns are nearly parallel keeps its precision.
// Columns that are `held`, or whose equilibrated pivot falls to round-off of
// the largest, take no step. None when J or r holds a value that is not finite.
std::optional<std::vector<double>> damped_least_squares_step(std::span<const std::vector<double>> jacobian,
                                                            std::span<const double> residuals, double mu,
                                                            const std::vector<bool>& held);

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
