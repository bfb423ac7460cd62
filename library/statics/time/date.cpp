/*
 * Converts between calendar dates and a signed day count, and builds date arithmetic on that pair.
 * from_ymd, from_serial and parse check ranges before the private constructor stores the count,
 * and the getters decode it again on each call. Day shifts work on the count directly, while month
 * shifts decode, move and encode, so the two conversions must stay exact inverses. Failures come
 * back as DateError values.
 */
#include "statics/time/date.hpp"

#include <fmt/format.h>

#include <bit>

namespace zadezozad {
namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar
// (the era-based algorithm: 400-year cycles of 146097 days).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so it cannot shift the months before it.
    // 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 is 0.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are lowered by 399 first to round
    // down and keep yoe in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    int year;
    unsigned month;
    unsigned day;
};

constexpr Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days gathered so far, so that dividing by 365 gives the year of the era.
    // The last term matters on the era's final day: doe 146096 reduces to 145999 and gives 399,
    // where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February of the next civil year;
    // the return adds that year back.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), m, d};
}

constexpr std::int64_t kMinSerial = days_from_civil(Date::kMinYear, 1, 1);
constexpr std::int64_t kMaxSerial = days_from_civil(Date::kMaxYear, 12, 31);

DateError overflow() { return {DateError::Kind::Overflow, {}}; }

}  // namespace

std::string DateError::display() const {
    switch (kind) {
        case Kind::Overflow: return "date arithmetic overflow";
        case Kind::Invalid: return fmt::format("invalid date: {}", text);
        case Kind::Parse: return fmt::format("invalid date (expected YYYY-MM-DD): {}", text);
    }
    return {};
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1..12 because it indexes the table directly; from_ymd tests it first and
// relies on || stopping before this call.
unsigned days_in_month(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::expected<Date, DateError> Date::from_ymd(int year, unsigned month, unsigned day) {
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        day > zadezozad::days_in_month(year, month)) {
        return std::unexpected(DateError{DateError::Kind::Invalid,
                                         fmt::format("{:04}-{:02}-{:02}", year, month, day)});
    }
    return Date(static_cast<std::int32_t>(days_from_civil(year, month, day)));
}

std::expected<Date, DateError> Date::from_serial(std::int64_t serial) {
    if (serial < kMinSerial || serial > kMaxSerial) return std::unexpected(overflow());
    return Date(static_cast<std::int32_t>(serial));
}

std::expected<Date, DateError> Date::parse(std::string_view text) {
    const auto fail = [&] { return std::unexpected(DateError{DateError::Kind::Parse, std::string(text)}); };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return fail();
    int fields[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (std::size_t k = 0; k < lengths[f]; ++k) {
            const char c = text[starts[f] + k];
            if (c < '0' || c > '9') return fail();
            fields[f] = fields[f] * 10 + (c - '0');
        }
    }
    auto date = from_ymd(fields[0], static_cast<unsigned>(fields[1]), static_cast<unsigned>(fields[2]));
    // A well-formed but impossible date such as 2023-02-30 also reports Parse with the whole
    // input, replacing the Invalid error of from_ymd.
    if (!date) return fail();
    return date;
}

Date Date::min() { return Date(static_cast<std::int32_t>(kMinSerial)); }
Date Date::max() { return Date(static_cast<std::int32_t>(kMaxSerial)); }

YearMonthDay Date::ymd() const {
    const Civil c = civil_from_days(serial_);
    return {c.year, c.month, c.day};
}

int Date::year() const { return civil_from_days(serial_).year; }
unsigned Date::month() const { return civil_from_days(serial_).month; }
unsigned Date::day() const { return civil_from_days(serial_).day; }

bool Date::is_leap_year() const { return zadezozad::is_leap_year(year()); }

unsigned Date::days_in_month() const {
    const Civil c = civil_from_days(serial_);
    return zadezozad::days_in_month(c.year, c.month);
}

int Date::day_of_year() const {
    const Civil c = civil_from_days(serial_);
    return static_cast<int>(serial_ - days_from_civil(c.year, 1, 1)) + 1;
}

std::expected<Date, DateError> Date::add_days(std::int64_t days) const {
    // A shift longer than the whole range cannot land inside it from any date. Refusing it here
    // keeps the 64-bit sum from overflowing; from_serial then checks the exact limits.
    if (days > kMaxSerial - kMinSerial || days < kMinSerial - kMaxSerial) return std::unexpected(overflow());
    return from_serial(serial_ + days);
}

std::expected<Date, DateError> Date::add_months(std::int64_t months) const {
    if (months == 0) return *this;
    const Civil c = civil_from_days(serial_);
    constexpr std::int64_t kSpan = 12LL * (kMaxYear - kMinYear + 1);
    if (months > kSpan || months < -kSpan) return std::unexpected(overflow());
    // Months are numbered through from year 0. 2024-01-31 plus 1 gives index 24289, hence year
    // 2024 and month 2, and the day is clamped from 31 to 29.
    const std::int64_t index = static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + months;
    // Subtracting 11 rounds negative indexes down, which keeps month in 1..12: index -1 gives year
    // -1, month 12, and the range test then refuses it.
    const std::int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
    const auto month = static_cast<unsigned>(index - year * 12 + 1);
    if (year < kMinYear || year > kMaxYear) return std::unexpected(overflow());
    const unsigned last = zadezozad::days_in_month(static_cast<int>(year), month);
    return Date(static_cast<std::int32_t>(days_from_civil(year, month, c.day < last ? c.day : last)));
}

Date Date::last_day_of_month() const {
    const Civil c = civil_from_days(serial_);
    return Date(static_cast<std::int32_t>(days_from_civil(c.year, c.month, zadezozad::days_in_month(c.year, c.month))));
}

std::int64_t count_open_weekdays(Date a, Date b, std::uint8_t closed_weekdays) {
    const std::int64_t days = b - a;
    if (days <= 0) return 0;
    const int open_per_week = 7 - std::popcount(static_cast<unsigned>(closed_weekdays & 0x7f));
    std::int64_t n = (days / 7) * open_per_week;
    // Whole weeks leave the weekday unchanged, so the remainder starts at a's own weekday. With
    // Saturday and Sunday closed, ten days from a Friday give 5 for the week plus 1 for the last
    // three days.
    int wd = static_cast<int>(a.weekday());
    for (std::int64_t r = days % 7; r > 0; --r) {
        if (!((closed_weekdays >> wd) & 1)) ++n;
        wd = wd == 6 ? 0 : wd + 1;
    }
    return n;
}

std::string Date::to_string() const {
    // Dates hold years 1..9999, so the text is ten characters, written by
    // hand because risk labels format a date per row.
    const Civil c = civil_from_days(serial_);
    const auto digit = [](int v) { return static_cast<char>('0' + v % 10); };
    const int y = static_cast<int>(c.year);
    const int m = static_cast<int>(c.month);
    const int d = static_cast<int>(c.day);
    if (y < kMinYear || y > kMaxYear) return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
    return std::string{digit(y / 1000), digit(y / 100), digit(y / 10), digit(y), '-', digit(m / 10), digit(m), '-',
                       digit(d / 10), digit(d)};
}

}  // namespace zadezozad
