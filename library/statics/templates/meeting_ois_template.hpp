#pragma once

#include <cstdint>
#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/indices/overnight_index.hpp"
#include "statics/time/knots.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::templates {

// An OIS whose accrual periods are the windows between a central bank's
// meetings, chosen when a product or pillar is built from it.
struct MeetingOisTemplate {
    std::string name;  // the registry code
    indices::OvernightIndex index;
    time::CentralBank bank = time::CentralBank::Fed;
    calendars::CalendarHandle calendar;
    // Carried and copied; no computation reads it (1, the ordinal of
    // ModifiedFollowing, in every built-in row).
    std::uint8_t setting = 1;
    time::DayCountFraction fixed_day_count = time::DayCountFraction::Act360;
};

}  // namespace zadezozad::templates
