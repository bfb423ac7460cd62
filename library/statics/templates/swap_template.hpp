/*
 * Holds the conventions of a fixed against IBOR swap as plain data. It computes no dates itself:
 * swap_calendars reads its calendars, and a swaption template can carry the record as its
 * underlying.
 */
#pragma once

#include <optional>
#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/templates/date_generation.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/period.hpp"
#include "statics/time/roll_convention.hpp"

namespace zadezozad::templates {

// Fixed against a term rate (an IBOR swap).
struct SwapTemplate {
    std::string name;  // the registry code
    indices::IborIndex float_index;
    time::Period spot_lag;
    time::Period payment_lag;
    calendars::CalendarHandle calendar;
    // Empty means payments follow the schedule calendar. Read it through
    // payment_calendar_or_schedule so that the fallback is kept.
    std::optional<calendars::CalendarHandle> payment_calendar;
    time::Frequency fixed_frequency = time::Frequency::Annual;
    time::Frequency float_frequency = time::Frequency::Quarterly;
    time::RollConvention roll = time::RollConvention::None;
    bool end_of_month = false;
    DateGeneration date_generation = DateGeneration::Backward;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    // OisTemplate defaults to Act360 instead, so code that leaves this unset gets a different
    // accrual in each.
    time::DayCountFraction fixed_day_count = time::DayCountFraction::Thirty360;

    // Tests only whether the optional is set, not whether the handle inside it is null.
    calendars::CalendarHandle payment_calendar_or_schedule() const {
        return payment_calendar ? *payment_calendar : calendar;
    }
};

}  // namespace zadezozad::templates
