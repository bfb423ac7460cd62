#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "statics/time/convention_parse_error.hpp"

namespace zadezozad::time {

// Which day of the month the interior dates of a schedule roll to.
class RollConvention {
public:
    enum Tag : std::uint8_t { DayOfMonth, Eom, Imm, Imm20, Frn, None };

    constexpr RollConvention(Tag tag) : tag_(tag), day_(0) {}  // NOLINT: plain rolls convert implicitly
    // The fixed day of month 1 to 30; none outside that range.
    static constexpr std::optional<RollConvention> day_of_month(std::uint8_t day) {
        if (day < 1 || day > 30) return std::nullopt;
        return RollConvention(DayOfMonth, day);
    }

    // ASCII upper-cased: "EOM", "IMM", "IMM20", "FRN", "NONE", else an optional
    // "+" and decimal digits giving a day from 1 to 30 ("030" is day 30).
    static std::expected<RollConvention, ConventionParseError> from_str(std::string_view text);

    constexpr Tag tag() const { return tag_; }
    // The day of a DayOfMonth roll; 0 for the other tags.
    constexpr std::uint8_t day() const { return day_; }
    constexpr std::uint8_t ordinal() const { return tag_; }

    std::string code() const;   // "15", "EOM", "IMM20"
    std::string debug() const;  // "DayOfMonth(15)", "Eom"

    friend constexpr bool operator==(const RollConvention&, const RollConvention&) = default;

private:
    constexpr RollConvention(Tag tag, std::uint8_t day) : tag_(tag), day_(day) {}
    Tag tag_;
    std::uint8_t day_;
};

}  // namespace zadezozad::time
