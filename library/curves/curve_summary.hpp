#pragma once

#include <string>

#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/survival_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::curves {

// The one-line summaries curves print as: reference date, pillar count,
// interpolation and last pillar, e.g.
// "DiscountCurve(2026-03-16, 12 pillars, loglinear, to 2056-03-22)".
std::string describe(const PiecewiseDiscountCurve& curve);
std::string describe(const SurvivalCurve& curve);
std::string describe(const FlatHazardCurve& curve);

}  // namespace zadezozad::curves
