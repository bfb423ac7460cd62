#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars::jurisdictions {

// The built-in calendar of a canonical code exactly as the holiday table
// writes it ("USNY", "USNY.SOFR"; case-sensitive, no aliases). The first call
// of the process builds all 54 calendars; later calls only read. A code that
// is not in the table is a programming error: callers pass codes taken from
// the lookup tables or from a currency's settlement centre.
CalendarHandle calendar_for(std::string_view code);

// Builds the 54 calendars afresh from the embedded table, in table order: the
// work of the first calendar_for call, exposed for benchmarks.
std::vector<CalendarHandle> build_builtin_calendars();

// The canonical codes in table order: 41 business centres, then 13 markets.
std::span<const std::string_view> codes();

}  // namespace zadezozad::calendars::jurisdictions
