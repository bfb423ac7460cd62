#pragma once

#include <string>

#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "curves/credit/survival_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::curves {

// The one-line summaries curves print as: reference date, pillar count,
// interpolation and last pillar, e.g.
// "DiscountCurve(2026-03-16, 12 pillars, loglinear, to 2056-03-22)".
std::string describe(const PiecewiseDiscountCurve& curve);
std::string describe(const SurvivalCurve& curve);
std::string describe(const FlatHazardCurve& curve);
std::string describe(const IsdaSurvivalCurve& curve);
// "CalibratedCurves(discount, SOFR; 2026-03-16, 20 pillars, loglinear, to
// 2056-03-20)": each slot's label and each index that telescopes onto the
// discount curve, then the first slot's curve.
std::string describe(const CalibratedCurves& curves);

}  // namespace zadezozad::curves
