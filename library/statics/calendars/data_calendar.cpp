/*
 * Turns a weekend and a holiday list into a calendar backed by a business-day grid. Both factories
 * build through grid_for, but only create checks its input; builtin takes the mask and dates as
 * given. The horizon dates defined here also bound joint calendars and the decoding of built-in
 * holidays.
 */
#include "statics/calendars/data_calendar.hpp"

#include <algorithm>

#include "core/panic.hpp"

namespace zadezozad::calendars {
namespace {

Date ymd(int y, unsigned m, unsigned d) {
    auto r = Date::from_ymd(y, m, d);
    if (!r) panic("constant date is valid");
    return *r;
}

const Date kEarliestHoliday = ymd(1900, 1, 1);
const Date kLatestHoliday = ymd(2299, 12, 31);

// The horizon only widens: a holiday on 1995-05-01 moves the start back to that day, one in 2050
// changes nothing. Both ends count, hence the + 1.
BusinessDayGrid grid_for(std::span<const Date> holidays, std::uint8_t mask) {
    Date lo = horizon_start();
    Date hi = horizon_last();
    for (const Date h : holidays) {
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    const auto day_count = static_cast<std::uint32_t>(hi - lo + 1);
    return BusinessDayGrid::from_weekend(lo, day_count, mask, holidays);
}

}  // namespace

Date horizon_start() {
    static const Date d = ymd(2000, 1, 1);
    return d;
}

Date horizon_last() {
    static const Date d = ymd(2100, 12, 31);
    return d;
}

std::expected<DataCalendar, CalendarError> DataCalendar::create(std::string name, std::span<const Date> holidays,
                                                                const WeekendMask& weekend) {
    std::uint8_t mask = 0;
    for (int i = 0; i < 7; ++i) {
        // Bit 0 is Monday, so a Saturday and Sunday weekend gives 0x60.
        if (weekend[i]) mask |= static_cast<std::uint8_t>(1u << i);
    }
    if (mask == 0x7f) return std::unexpected(CalendarError{CalendarError::Kind::AllDaysClosed, "the weekend"});
    for (const Date h : holidays) {
        if (h < kEarliestHoliday || h > kLatestHoliday) {
            return std::unexpected(CalendarError{CalendarError::Kind::HolidayOutOfRange, h.to_string()});
        }
    }
    return DataCalendar(std::move(name), {}, grid_for(holidays, mask), mask);
}

DataCalendar DataCalendar::builtin(std::string_view code, std::span<const Date> holidays, std::uint8_t weekend_mask) {
    // The calendar keeps a view of the code, so its text must outlive the calendar.
    return DataCalendar({}, code, grid_for(holidays, weekend_mask), weekend_mask);
}

}  // namespace zadezozad::calendars
