#include "statics/calendars/data_calendar.hpp"

#include <algorithm>

#include <fmt/format.h>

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
    return DataCalendar({}, code, grid_for(holidays, weekend_mask), weekend_mask);
}

std::int64_t DataCalendar::count_forward(Date a, Date b, bool include_start, bool include_end) const {
    auto n = static_cast<std::int64_t>(grid_.count_in_horizon(a, b));
    const Date start = grid_.start();
    if (a < start) n += count_open_weekdays(a, std::min(start, b), weekend_mask_);
    const std::int64_t end = grid_.end_serial();
    if (end < b.serial()) {
        // The horizon ends inside the date range here, since b lies beyond it.
        const Date after = *Date::from_serial(std::max<std::int64_t>(a.serial(), end));
        n += count_open_weekdays(after, b, weekend_mask_);
    }
    if (!include_start && is_business_day(a)) --n;
    if (include_end && is_business_day(b)) ++n;
    return n;
}

std::int64_t DataCalendar::business_days_between(Date start, Date end) const {
    if (!(start < end)) return 0;
    if (auto within = grid_.count_within(start, end)) return *within;
    return count_forward(start, end, true, false);
}

std::int64_t DataCalendar::business_days_between_inc(Date start, Date end, bool include_start,
                                                     bool include_end) const {
    return signed_business_days(
        start, end, include_start, include_end,
        [this](Date a, Date b, bool with_start, bool with_end) { return count_forward(a, b, with_start, with_end); },
        [this](Date d) { return is_business_day(d); });
}

}  // namespace zadezozad::calendars
