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

// x minimising |A x - b|, solved from the normal equations formed and
// factored in double-double: the gradient A^T b holds its digits where heavy
// rows whose residuals do not vanish cancel in it, so a direction the rows
// read only faintly moves by what the rows give it and not by the round-off
// of the heavy ones' products, which any solve in double carries. A row whose
// entries sum to zero within `tied_ulps` units of round-off of their sizes
// (a rate read between dates of one curve, which a common shift of its
// pillars leaves alone) is read as summing to exactly zero, its largest entry
// taking the difference: round-off in that sum would read the shift, times
// the row's residual, as firmly as the light rows that truly read it. An
// unknown no row reads stays at 0; none where some other direction is
// unresolved (kWideUnresolvedPivot) or a sum leaves double's range.
std::optional<std::vector<double>> wide_least_squares(std::span<const std::vector<double>> rows,
                                                      std::span<const double> b, std::size_t n, double tied_ulps);

}  // namespace zadezozad::maths
