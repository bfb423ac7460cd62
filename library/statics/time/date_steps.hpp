#pragma once

#include <cstdint>
#include <expected>

#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::time {

// Moves a date by a signed period without any calendar: days and weeks by
// whole days, months and years by months with the day of month clamped to the
// target month's end (31 January + 1M is the end of February); a term moves
// nothing. A step that leaves the date range, or whose week or year count
// overflows 32 bits, is "date arithmetic overflow".
std::expected<Date, DateError> add_period(Date date, std::int32_t multiplier, PeriodEnum unit);
std::expected<Date, DateError> add_period(Date date, const Period& period);

// The last calendar day of the date's month.
Date last_day_of_month(Date date);

}  // namespace zadezozad::time
