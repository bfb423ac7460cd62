#pragma once

#include <optional>

#include "cashflows/date_lag.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::cashflows {

// A convention's payment lag as a leg's lag, for every builder and helper
// alike: a day count steps business days on the calendar; weeks, months and
// years step the calendar and adjust Following. None for a zero lag or a term.
std::optional<DateLag> payment_lag_of(time::Period lag, calendars::CalendarHandle calendar);

}  // namespace zadezozad::cashflows
