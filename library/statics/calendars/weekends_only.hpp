#pragma once

#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

// Saturday and Sunday closed, no holidays.
class WeekendsOnly final : public Calendar {
public:
    static constexpr std::uint8_t kWeekendMask = 0b1100000;

    std::string_view name() const override { return "WeekendsOnly"; }
    bool is_weekend(Date date) const override { return weekday_index(date) >= 5; }
    bool is_holiday(Date) const override { return false; }
    bool is_business_day(Date date) const override { return weekday_index(date) < 5; }
    bool is_settlement(Date date) const override { return weekday_index(date) < 5; }

    std::int64_t business_days_between(Date start, Date end) const override;
};

}  // namespace zadezozad::calendars
