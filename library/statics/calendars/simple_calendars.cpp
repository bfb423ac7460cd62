#include "statics/calendars/null_calendar.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::calendars {

std::expected<Date, CalendarError> NullCalendar::add_business_days(Date date, std::int64_t n) const {
    // Every day is open, so n business days are n days; add_days refuses any
    // step that leaves the date range, however large.
    if (auto target = date.add_days(n)) return *target;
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
