#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "maths/band_row.hpp"

namespace zadezozad::maths {

// The derivative of a smoothed least-squares fit with respect to its primary
// targets, each read by one row: column l of the answer is the x minimising
// |A x - targets[l] e_l|^2 + weight^2 |B x|^2, the primary rows A (each at
// least n long, one target per row), the secondary rows B with targets 0. The
// answer is returned by unknown, as a Jacobian reads it: result[j][l] is
// unknown j of column l.
//
// Each column holds its own digits, however small it is beside the others
// (the response to a light row sharing its directions with heavy ones), at
// every weight down to the smallest positive number: the unknowns split into
// what the primary rows resolve (each row read at its own scale) and the
// rest, which only B fixes. A direction the primary rows read only to
// round-off of their own entries (an equilibrated pivot at or below
// kUnresolvedPivot) is B's to fix, moved, as stacked_least_squares moves its
// fit, by the primary rows' pull on it where their residual is not zero and
// the weight is large enough beside their read of it for that pull to be the
// optimum's (add_primary_pulls). Without secondary rows (or at weight 0),
// such a direction does not move: each column is A's fit of least norm.
//
// The solve is taken in double where a bound on its round-off leaves each
// column within 1e-9 of its largest entry, and otherwise in double-double
// arithmetic, where the round-off of heavy rows stays some sixteen digits
// below the smallest column. The double solve is the rows' Householder
// reduction, its bound a priori (the rows' own round-off, carried through
// the triangle of every column at once); a column that bound does not settle
// is measured, where the rows are taken as given: its residual in the normal
// equations, formed with compensated sums, one step of refinement through the
// same triangle, and a bound on what is left. Rows of one scale, or a few
// decades apart, take double; rows many decades apart whose heavy ones leave
// residuals beside a direction only light ones read, double-double.
// `band`, where given (one per secondary row), holds B's rows as bands, from
// which the unknowns only B reads are eliminated without scanning its rows.
std::vector<std::vector<double>> stacked_least_squares_responses(std::span<const std::vector<double>> primary,
                                                                 std::span<const double> targets,
                                                                 std::span<const std::vector<double>> secondary,
                                                                 double weight, std::size_t n,
                                                                 std::span<const BandRow> band = {});

}  // namespace zadezozad::maths
