#pragma once

#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::templates {

struct DepositTemplate {
    std::string name;  // the registry code
    std::string currency;
    calendars::CalendarHandle calendar;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
};

}  // namespace zadezozad::templates
