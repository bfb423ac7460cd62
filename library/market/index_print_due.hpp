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
#include "market/pricing_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// The first month of `curve` (its base date's month) when `date` falls in an
// earlier month, which the curve does not reach; nothing otherwise.
std::optional<Date> curve_first_month_after(Date date, const curves::InflationCurve& curve);

// Whether the print of `date` (a month's first day, or any day of a daily
// reading) is due, given the latest print of the index the store holds.
bool index_print_due(Date date, const curves::InflationCurve& curve, std::optional<Date> latest_print);
// The same for a curve still being built, whose first node is `curve_base`.
bool index_print_due(Date date, Date curve_base, std::optional<Date> latest_print);

// The stored print of `index` on `date`, read from `fixings` as due (its
// absence is recorded as a missing fixing: a past one, or one of a month the
// curve does not reach) or as not yet published;
// `latest_print` is the source's latest_print of `index`, asked once for
// the months an observation reads.
std::optional<ActiveReal> stored_index_print(const FixingSource& fixings, std::string_view index, Date date,
                                             const curves::InflationCurve& curve, std::optional<Date> latest_print);

// Whether a due print of `date`'s month that the store lacks, due only
// because the inflation curve starts after the month (no published history
// passes it), is refused as the curve not reaching it rather than as a past
// reset, in a valuation as of `as_of`: so it is when the month has not ended
// by then (`as_of`'s own month or a later one), for no print of it can be out
// yet. An earlier month may be out without the store knowing it, so it stays
// a past reset the store lacks. Every refusal of such a month asks this.
bool month_not_ended(Date date, Date as_of);

// The refusal of the due month `month` of `index` that has no print, in a
// valuation as of `as_of`: a month the store's history passes, or one that
// ended before `as_of`, is a past reset the store lacks; a month not yet
// ended is due only because the curve starts after it, and is refused as the
// curve not reaching it.
PricingError missing_index_print(std::string_view index, Date month, const curves::InflationCurve& curve,
                                 std::optional<Date> latest_print, Date as_of);

}  // namespace zadezozad::market
