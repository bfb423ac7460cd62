#pragma once

#include <array>
#include <span>
#include <string>

#include "statics/calendars/business_day_grid.hpp"
#include "statics/calendars/grid_calendar.hpp"

namespace zadezozad::calendars {

// Weekend flags, Monday first; true closes the weekday.
using WeekendMask = std::array<bool, 7>;

inline constexpr WeekendMask kSaturdaySunday = {false, false, false, false, false, true, true};

// The calendar of a business centre or market, or of a caller's own holiday
// list: a weekend mask plus a business-day grid over a horizon that covers
// 2000-01-01 to 2100-12-31 and every holiday given. Inside the horizon the
// grid answers in one bit; outside it only the weekend closes days.
class DataCalendar final : public GridCalendar {
public:
    // Holidays may be unordered, repeated or on weekend days. Refused: a
    // weekend that closes all seven days (no search could ever end), and a
    // holiday outside 1900-01-01 to 2299-12-31 (the grid would grow without
    // bound; no business calendar needs it).
    static std::expected<DataCalendar, CalendarError> create(std::string name, std::span<const Date> holidays,
                                                             const WeekendMask& weekend);

    // A built-in row: the name is the table's static text, the holidays are
    // already checked to lie in 2000-2100.
    static DataCalendar builtin(std::string_view code, std::span<const Date> holidays, std::uint8_t weekend_mask);

    std::string_view name() const override { return static_name_.empty() ? std::string_view(owned_name_) : static_name_; }
    bool is_weekend(Date date) const override { return (weekend_mask_ >> weekday_index(date)) & 1; }
    bool is_holiday(Date date) const override { return !is_business_day(date); }

    std::uint8_t weekend_mask() const { return weekend_mask_; }

private:
    DataCalendar(std::string owned, std::string_view static_name, BusinessDayGrid grid, std::uint8_t mask)
        : GridCalendar(std::move(grid)), owned_name_(std::move(owned)), static_name_(static_name), weekend_mask_(mask) {}

    // Outside the horizon only the weekend closes days, so counts there are
    // whole weeks and a remainder, without stepping.
    bool open_outside(Date date) const override { return !is_weekend(date); }
    std::int64_t count_outside(Date a, Date b) const override { return count_open_weekdays(a, b, weekend_mask_); }

    std::string owned_name_;
    std::string_view static_name_;
    std::uint8_t weekend_mask_;  // bit 0 Monday .. bit 6 Sunday
};

// The default horizon of every data and joint calendar.
Date horizon_start();  // 2000-01-01
Date horizon_last();   // 2100-12-31

}  // namespace zadezozad::calendars
