#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zadezozad::maths {

// The derivative of a smoothed least-squares fit with respect to its primary
// targets: column l of the answer (one vector per target) is the x
// minimising |A x - b_l|^2 + weight^2 |B x|^2, the primary rows A (each at
// least n long) with targets b_l, the secondary rows B with targets 0.
//
// Each column holds its own digits, however small it is beside the others
// (the response to a light row sharing its directions with heavy ones), at
// every weight down to the smallest positive number: the unknowns split into
// what the primary rows resolve (each row read at its own scale) and the
// rest, which only B fixes, and every solve is taken in double-double
// arithmetic, so the round-off of heavy rows stays some sixteen digits below
// the smallest column. A direction the primary rows read only to round-off
// of their own entries (an equilibrated pivot at or below
// kUnresolvedPivot) is B's to fix. Without secondary rows (or at weight 0),
// such a direction does not move: each column is A's fit of least norm.
std::vector<std::vector<double>> stacked_least_squares_columns(std::span<const std::vector<double>> primary,
                                                               std::span<const std::vector<double>> targets,
                                                               std::span<const std::vector<double>> secondary,
                                                               double weight, std::size_t n);

}  // namespace zadezozad::maths
