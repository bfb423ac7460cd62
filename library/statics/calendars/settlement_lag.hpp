#pragma once

#include <cstdint>
#include <expected>

#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

// Turns a trade date into a spot or settlement date: `days` business days (or
// calendar days) after the trade date on `calendar`, rolled onto a day on
// which settlement can take place. With a settlement calendar the rolled date
// must in addition be a business day of that calendar.
struct SettlementLag {
    CalendarHandle settlement_calendar;  // null when the main calendar alone decides
    CalendarHandle calendar;
    std::int32_t days = 0;
    BusinessDayConvention convention = BusinessDayConvention::Following;
    bool calendar_days = false;

    std::expected<Date, CalendarError> apply(Date trade_date) const;
};

}  // namespace zadezozad::calendars
