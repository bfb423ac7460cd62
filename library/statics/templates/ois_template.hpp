#pragma once

#include <optional>
#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/indices/overnight_index.hpp"
#include "statics/templates/date_generation.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/period.hpp"
#include "statics/time/roll_convention.hpp"

namespace zadezozad::templates {

// Fixed against a compounded overnight rate; the floating leg pays on the
// fixed schedule and accrues on the index's day count.
struct OisTemplate {
    std::string name;  // the registry code
    indices::OvernightIndex index;
    time::Period spot_lag;
    time::Period payment_lag;
    calendars::CalendarHandle calendar;
    std::optional<calendars::CalendarHandle> payment_calendar;
    time::Frequency fixed_frequency = time::Frequency::Annual;
    time::RollConvention roll = time::RollConvention::None;
    bool end_of_month = false;
    // Kept and reported, but schedules are generated forward from the
    // effective date whatever it says.
    DateGeneration date_generation = DateGeneration::Backward;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    time::DayCountFraction fixed_day_count = time::DayCountFraction::Act360;

    // Products pay on the payment calendar when one is set.
    calendars::CalendarHandle payment_calendar_or_schedule() const {
        return payment_calendar ? *payment_calendar : calendar;
    }
};

}  // namespace zadezozad::templates
