#pragma once

#include <string>

#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

// The one-line summary a calendar prints as: the centres it closes on, a
// joint calendar's joined by "+", a linked one's settlement centres after
// " settling " ("Calendar(USNY+GBLO)", "Calendar(EUTA settling USNY)").
std::string describe(const Calendar& calendar);

}  // namespace zadezozad::calendars
