#include "statics/calendars/business_day_grid.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::calendars {

std::expected<Date, CalendarError> NullCalendar::add_business_days(Date date, std::int64_t n) const {
    // The whole date range is under four million days, so a larger step fails
    // before the serial sum could overflow.
    constexpr std::int64_t kBeyondRange = 4'000'000;
    std::expected<Date, DateError> target = std::unexpected(DateError{DateError::Kind::Overflow, {}});
    if (n > -kBeyondRange && n < kBeyondRange) target = Date::from_serial(static_cast<std::int64_t>(date.serial()) + n);
    if (target) return *target;
    return std::unexpected(CalendarError{
        n > 0 ? CalendarError::Kind::OverflowBusinessDays : CalendarError::Kind::UnderflowBusinessDays, {}});
}

std::int64_t NullCalendar::business_days_between(Date start, Date end) const {
    return start < end ? end - start : 0;
}

std::vector<Date> NullCalendar::holiday_list(Date, Date, bool) const { return {}; }

std::int64_t WeekendsOnly::business_days_between(Date start, Date end) const {
    return count_open_weekdays(start, end, kWeekendMask);
}

}  // namespace zadezozad::calendars
