#pragma once

#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/time/business_day_convention.hpp"

namespace zadezozad::templates {

// The fixing lag and the period length come from the index.
struct FraTemplate {
    std::string name;  // the registry code
    indices::IborIndex index;
    calendars::CalendarHandle calendar;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
};

}  // namespace zadezozad::templates
