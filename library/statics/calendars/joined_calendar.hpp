#pragma once

// A calendar that closes also on the days another closes, for dates a market
// settles on two calendars at once (a swap dated on its business centre and
// on the days its index is published).

#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

// `own` when `other` is missing, the same calendar, or closes no day `own`
// keeps open (the answers are then `own`'s to the last date); otherwise one
// joint calendar of the two, built once a pair for the process and shared.
CalendarHandle closed_also_on(const CalendarHandle& own, const CalendarHandle& other);

}  // namespace zadezozad::calendars
