#pragma once

#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

// Every day is a business day: the common algorithms reduce to plain day
// arithmetic.
class NullCalendar final : public Calendar {
public:
    std::string_view name() const override { return "Null"; }
    bool is_weekend(Date) const override { return false; }
    bool is_holiday(Date) const override { return false; }
    bool is_business_day(Date) const override { return true; }
    bool is_settlement(Date) const override { return true; }

    std::expected<Date, CalendarError> add_business_days(Date date, std::int64_t n) const override;
    std::int64_t business_days_between(Date start, Date end) const override;
    std::vector<Date> holiday_list(Date start, Date end, bool include_weekends) const override;
};

}  // namespace zadezozad::calendars
