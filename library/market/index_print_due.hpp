#pragma once

// When a price index month needs its stored print. A month's print comes out
// weeks after the month ends, so the valuation date says nothing about which
// prints are out: the store and the curve do. A month before the inflation
// curve's base month, where the curve has no level of its own, or one on or
// before the latest print the store holds (a gap in a published history) is
// due: it is read from the store, and without its print a valuation refuses
// it unless past resets may be projected. Every later month is not out yet
// and is read off the curve, unless a print was stored for it.

#include <optional>
#include <string_view>

#include "core/active_real.hpp"
#include "curves/inflation/inflation_curve.hpp"
#include "market/fixing_source.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// Whether the print of `date` (a month's first day, or any day of a daily
// reading) is due, given the latest print of the index the store holds.
bool index_print_due(Date date, const curves::InflationCurve& curve, std::optional<Date> latest_print);
// The same for a curve still being built, whose first node is `curve_base`.
bool index_print_due(Date date, Date curve_base, std::optional<Date> latest_print);

// The stored print of `index` on `date`, read from `fixings` as due (its
// absence is recorded as a missing past fixing) or as not yet published;
// `latest_print` is the source's latest_print of `index`, asked once for
// the months an observation reads.
std::optional<ActiveReal> stored_index_print(const FixingSource& fixings, std::string_view index, Date date,
                                             const curves::InflationCurve& curve, std::optional<Date> latest_print);

}  // namespace zadezozad::market
