#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "maths/pivoted_least_squares.hpp"

namespace zadezozad::maths {

// The Gram matrix's equilibrated pivot at or below which a direction is
// unresolved: the square of a Householder reduction's cut
// (kUnresolvedPivot), below which the rows read it by no more than the
// round-off of their own entries. Above it, the normal equations in
// double-double still hold some eight digits of the direction's move.
inline constexpr double kWideUnresolvedPivot = kUnresolvedPivot * kUnresolvedPivot;

// x minimising |A x - b|^2 + weight^2 |B x - c|^2, solved from normal
// equations formed and factored in double-double: the gradient A^T b holds
// its digits where heavy rows whose residuals do not vanish cancel in it, so
// a direction only light rows read moves by what they give it and not by
// the round-off of the heavy rows' products, which any solve in double
// carries. A primary row whose entries sum to zero within `tied_ulps` units
// of round-off of their sizes (a rate read between dates of one curve, which
// a common shift of its pillars leaves alone) is read as summing to exactly
// zero, its largest entry taking the difference: round-off in that sum would
// read the shift, times the row's residual, as firmly as the rows that truly
// read it. Where the two sets stacked leave some direction unresolved
// (kWideUnresolvedPivot), the directions A leaves unresolved are B's alone,
// as in the weight's limit: A's fit with them held, then their move that
// best fits B to c. An unknown neither set reads stays at 0; none where B
// leaves some of A's unresolved directions unresolved too, or a sum leaves
// double's range.
std::optional<std::vector<double>> wide_least_squares(std::span<const std::vector<double>> primary,
                                                      std::span<const double> b,
                                                      std::span<const std::vector<double>> secondary,
                                                      std::span<const double> c, double weight, std::size_t n,
                                                      double tied_ulps);

}  // namespace zadezozad::maths
