#pragma once

#include <array>
#include <span>
#include <string>

#include "statics/calendars/business_day_grid.hpp"
#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

// Weekend flags, Monday first; true closes the weekday.
using WeekendMask = std::array<bool, 7>;

inline constexpr WeekendMask kSaturdaySunday = {false, false, false, false, false, true, true};

// The calendar of a business centre or market, or of a caller's own holiday
// list: a weekend mask plus a business-day grid over a horizon that covers
// 2000-01-01 to 2100-12-31 and every holiday given. Inside the horizon the
// grid answers in one bit; outside it only the weekend closes days.
class DataCalendar final : public Calendar {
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
    bool is_business_day(Date date) const override {
        const int bit = grid_.test(date);
        return bit >= 0 ? bit == 1 : !is_weekend(date);
    }
    bool is_settlement(Date date) const override { return is_business_day(date); }

    std::int64_t business_days_between(Date start, Date end) const override;
    std::int64_t business_days_between_inc(Date start, Date end, bool include_start,
                                           bool include_end) const override;

    // Business days from a to b (a not after b), the ends counted as the flags
    // say; constant time inside and outside the horizon.
    std::int64_t count_forward(Date a, Date b, bool include_start, bool include_end) const;

    const BusinessDayGrid& grid() const { return grid_; }
    std::uint8_t weekend_mask() const { return weekend_mask_; }

private:
    DataCalendar(std::string owned, std::string_view static_name, BusinessDayGrid grid, std::uint8_t mask)
        : owned_name_(std::move(owned)), static_name_(static_name), grid_(std::move(grid)), weekend_mask_(mask) {}

    std::string owned_name_;
    std::string_view static_name_;
    BusinessDayGrid grid_;
    std::uint8_t weekend_mask_;  // bit 0 Monday .. bit 6 Sunday
};

// The default horizon of every data and joint calendar.
Date horizon_start();  // 2000-01-01
Date horizon_last();   // 2100-12-31

}  // namespace zadezozad::calendars
