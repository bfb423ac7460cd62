/*
 * Converts roll conventions to and from text. Parsing tries the fixed codes first, ignoring ASCII
 * case, then a day number, and both printers look their text up by tag.
 */
#include "statics/time/roll_convention.hpp"

#include <fmt/format.h>

#include "statics/time/ascii_case.hpp"

namespace zadezozad::time {
namespace {

// Both tables are indexed by tag, so a new tag needs an entry at the same position in each.
constexpr std::string_view kCodes[] = {"", "EOM", "IMM", "IMM20", "FRN", "NONE"};
constexpr std::string_view kNames[] = {"DayOfMonth", "Eom", "Imm", "Imm20", "Frn", "None"};

// An unsigned 8-bit decimal with an optional leading "+", as typed in
// documents: "+15" and "030" are days, "", "+" and "256" are not.
std::optional<std::uint8_t> parse_u8(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so a long run of digits stops before the value can overflow:
        // "256" fails at 25 * 10 + 6.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::expected<RollConvention, ConventionParseError> RollConvention::from_str(std::string_view text) {
    for (std::uint8_t t = Eom; t <= None; ++t) {
        if (detail::ascii_iequals(text, kCodes[t])) return RollConvention(static_cast<Tag>(t));
    }
    if (const std::optional<std::uint8_t> day = parse_u8(text)) {
        // A number that fits eight bits can still be refused here, and then falls through to the
        // error.
        if (const std::optional<RollConvention> roll = day_of_month(*day)) return *roll;
    }
    return std::unexpected(ConventionParseError{std::string(text)});
}

std::string RollConvention::code() const {
    // Signs and leading zeros are not kept: "+15" prints as "15".
    if (tag_ == DayOfMonth) return fmt::format("{}", day_);
    return std::string(kCodes[tag_]);
}

std::string RollConvention::debug() const {
    if (tag_ == DayOfMonth) return fmt::format("DayOfMonth({})", day_);
    return std::string(kNames[tag_]);
}

}  // namespace zadezozad::time
