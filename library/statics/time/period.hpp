#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zadezozad::time {

// The unit of a tenor. `Term` stands for the whole remaining term of an
// instrument taken as one period; stepping a date by it moves nothing.
enum class PeriodEnum : std::uint8_t { Day, Week, Month, Year, Term };

// The letter of the unit in text forms: D, W, M, Y, T.
char unit_letter(PeriodEnum unit);
// The name of the unit in debug forms: Day, Week, Month, Year, Term.
std::string_view unit_name(PeriodEnum unit);

struct PeriodParseError {
    std::string text;  // the input, trimmed
    std::string display() const;
};

struct PeriodError;

// A signed count of days, weeks, months, years or terms. The value keeps the
// form it was written in (12M stays 12M); equality compares normal forms, so
// 12M == 1Y and 14D == 2W while 52W != 1Y.
class Period {
public:
    constexpr Period() = default;
    constexpr Period(std::int32_t multiplier, PeriodEnum unit) : multiplier_(multiplier), unit_(unit) {}

    // Trims Unicode white space; the last character is the unit letter in
    // either case, the rest a signed 32-bit decimal count ("+3m", "-2D", "0D").
    static std::expected<Period, PeriodParseError> from_str(std::string_view text);

    constexpr std::int32_t multiplier() const { return multiplier_; }
    constexpr PeriodEnum unit() const { return unit_; }

    // 0 of any unit is 0D; days divisible by 7 become weeks; months divisible
    // by 12 become years. Weeks, years and terms stay as they are.
    Period normalized() const;

    std::string to_string() const;  // "3M", "-2D", "1T"
    std::string debug() const;      // "Period { multiplier: 3, unit: Month }"

    // Whole days of a Day or Week period; none for the other units.
    std::optional<std::int64_t> in_days() const;
    // Whole months of a Month or Year period; none for the other units.
    std::optional<std::int64_t> in_months() const;

    // Sum and difference within one unit family, in normal form.
    std::expected<Period, PeriodError> plus(const Period& other) const;
    std::expected<Period, PeriodError> minus(const Period& other) const;

    // Orders two periods by the day lengths they can span (a month 28 to 31
    // days, a year 365 to 366). Equal normal forms are equal; overlapping
    // spans, or a term against anything but an equal term, are undecidable.
    std::optional<std::strong_ordering> try_order(const Period& other) const;

    // A hash that agrees with equality and is the same in every process:
    // SipHash-1-3 with zero keys over the normal form's multiplier (32-bit
    // little-endian signed) and unit letter (32-bit little-endian code point).
    std::uint64_t stable_hash() const;

    friend bool operator==(const Period& a, const Period& b);

private:
    std::int32_t multiplier_ = 0;
    PeriodEnum unit_ = PeriodEnum::Day;
};

// Two periods that cannot be combined into one: their units belong to different
// families (days and weeks against months and years, or a term), or the
// combined count leaves the signed 32-bit range.
struct PeriodError {
    enum class Kind : std::uint8_t { IncompatibleUnits, OutOfRange };
    Kind kind;
    Period first;
    Period second;
    std::string display() const;
};

}  // namespace zadezozad::time
