#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "curves/inflation/piecewise_inflation_curve.hpp"
#include "market/fixing_source.hpp"
#include "statics/indices/price_index.hpp"

namespace zadezozad::cashflows {

struct InflationCalibrationError {
    std::string text;
    std::string display() const { return text; }
};

// An inflation curve through zero-coupon inflation swap quotes (maturity,
// breakeven k with (1 + k)^T = I(T) / I(0), T in days / 365 from the
// reference date; I(0) is the level the index observes on the reference
// date). Breakevens are decimals: a quote of 1 or more in magnitude is a
// percentage and is refused, as is any quote that cannot be met, each
// refusal naming the quote. The curve holds prints at their own months: the base node
// is the base print (`base_level`) on the first day of the month the index
// observes on the reference date (a print `fixings` holds for that month is
// the base pricing reads: a `base_level` more than 1e-12 relative away from it
// is refused naming both), and each quote adds one node on the month
// its maturity observes (the month after it when an interpolated observation
// gives that month weight, so each node is solved from its own quote alone).
// Every print after the base month that `fixings` holds (up to the last
// quote's month) is a node of its own, so the curve reads its prints back and
// projects the months after the last one from it; a quote observing a month
// at or before the last print is refused. A month between the base month and
// the last quote's month that is due by `market::index_print_due` (on or
// before the latest print `fixings` holds) and has no print is refused with
// pricing's missing-fixing text, unless `fixings` projects missing past
// resets (the month is then read off the curve being solved). The quote
// nodes are solved in maturity order by Newton steps on the thread's
// recording tape. Seasonality is attached after the fit and takes no part in
// it. Needs the thread's tape to itself: inside another
// recording or an active tape it is refused.
std::expected<curves::PiecewiseInflationCurve, InflationCalibrationError> calibrate_inflation_curve(
    Date reference_date, const indices::PriceIndex& index, double base_level,
    const std::vector<std::pair<Date, double>>& quotes, const std::optional<std::vector<double>>& seasonality,
    curves::LevelInterpolation interp, const market::FixingSource* fixings = nullptr);

}  // namespace zadezozad::cashflows
