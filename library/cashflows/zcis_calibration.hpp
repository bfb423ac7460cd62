#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "curves/inflation/piecewise_inflation_curve.hpp"
#include "statics/indices/price_index.hpp"

namespace zadezozad::cashflows {

struct InflationCalibrationError {
    std::string text;
    std::string display() const { return text; }
};

// An inflation curve through zero-coupon inflation swap quotes (maturity,
// breakeven k with (1 + k)^T = I(T) / I(0)): one node per quote after the
// base node (reference date, base level), solved in maturity order by Newton
// steps on the thread's recording tape so that the index, observed at each
// maturity with its lag and interpolation, reprices the quote. Seasonality is
// attached after the fit and takes no part in it. Needs the thread's tape to
// itself: inside another recording or an active tape it is refused.
std::expected<curves::PiecewiseInflationCurve, InflationCalibrationError> calibrate_inflation_curve(
    Date reference_date, const indices::PriceIndex& index, double base_level,
    const std::vector<std::pair<Date, double>>& quotes, const std::optional<std::vector<double>>& seasonality,
    curves::LevelInterpolation interp);

}  // namespace zadezozad::cashflows
