#pragma once

#include <optional>
#include <string_view>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::cashflows {

// The rate a valuation on `curve` takes a missing past fixing of the rate
// index keyed `index` on `day` at, when past resets may be projected: a term
// index's fixing of the curve's date; an overnight day's rate over a window
// as long as the day's from that date. The curve reaches back no further,
// and a projection clamped to its date would accrue the elapsed days at
// nothing. None when the registry holds no such index or its calendar cannot
// date the day (a valuation refuses such a reset).
std::optional<ActiveReal> projected_past_fixing(std::string_view index, Date day, const curves::YieldCurve& curve);

// The same for a day on or after the curve's date: a term index's fixing of
// that day over the period it is the rate for, an overnight day's rate to
// the next business day, both read off `curve`; a day before it as above.
std::optional<ActiveReal> projected_fixing(std::string_view index, Date day, const curves::YieldCurve& curve);

}  // namespace zadezozad::cashflows
