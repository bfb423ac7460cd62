#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zadezozad {

// Why a date could not be built or moved. Both cases are reachable from user
// input (a typed date, a huge period multiplier), so they are values.
struct DateError {
    enum class Kind { Overflow, Invalid, Parse } kind;
    std::string text;  // the offending input for Invalid and Parse
    std::string display() const;
};

struct YearMonthDay {
    int year;
    unsigned month;
    unsigned day;
};

enum class Weekday : std::uint8_t { Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };

// A calendar date of the proleptic Gregorian calendar, without time of day or
// zone, held as a signed 32-bit count of days from 1970-01-01. The supported
// range is 0001-01-01 to 9999-12-31, the range of Python's datetime.date, so
// every date converts at the boundary.
class Date {
public:
    static constexpr int kMinYear = 1;
    static constexpr int kMaxYear = 9999;

    constexpr Date() = default;

    static std::expected<Date, DateError> from_ymd(int year, unsigned month, unsigned day);
    static std::expected<Date, DateError> from_serial(std::int64_t serial);
    // "%Y-%m-%d" with a four-digit year, two-digit month and day.
    static std::expected<Date, DateError> parse(std::string_view text);
    static Date min();
    static Date max();

    constexpr std::int32_t serial() const { return serial_; }
    // One conversion for all three fields; prefer it to the separate getters
    // where more than one is needed.
    YearMonthDay ymd() const;
    int year() const;
    unsigned month() const;
    unsigned day() const;
    // 1970-01-01 was a Thursday; inline because business-day tests sit in
    // tight loops.
    constexpr Weekday weekday() const {
        const std::int32_t w = (serial_ + 3) % 7;
        return static_cast<Weekday>(w < 0 ? w + 7 : w);
    }
    bool is_weekend() const { return weekday() >= Weekday::Saturday; }
    bool is_leap_year() const;
    unsigned days_in_month() const;
    int day_of_year() const;

    std::expected<Date, DateError> add_days(std::int64_t days) const;
    // Keeps the day of month, clamped to the target month's last day.
    std::expected<Date, DateError> add_months(std::int64_t months) const;
    Date last_day_of_month() const;

    std::string to_string() const;  // "YYYY-MM-DD"

    friend constexpr std::int64_t operator-(Date a, Date b) {
        return static_cast<std::int64_t>(a.serial_) - b.serial_;
    }
    friend constexpr auto operator<=>(Date, Date) = default;

private:
    constexpr explicit Date(std::int32_t serial) : serial_(serial) {}
    std::int32_t serial_ = 0;
};

bool is_leap_year(int year);
unsigned days_in_month(int year, unsigned month);

// Days of [a, b) whose weekday the mask leaves open (bit 0 Monday .. bit 6
// Sunday, a set bit closes the weekday), without stepping: whole weeks times
// the open weekdays, plus the remaining days one by one. 0 when b is not
// after a.
std::int64_t count_open_weekdays(Date a, Date b, std::uint8_t closed_weekdays);

}  // namespace zadezozad
