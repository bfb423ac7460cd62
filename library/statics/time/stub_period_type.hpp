#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "statics/time/closed_set.hpp"
#include "statics/time/convention_parse_error.hpp"

namespace zadezozad::time {

struct StubPeriodTypeTraits {
    enum Kind : std::uint8_t { ShortInitial, LongInitial, ShortFinal, LongFinal };
    static constexpr std::string_view kCodes[] = {"ShortInitial", "LongInitial", "ShortFinal", "LongFinal"};
    static constexpr std::string_view kNames[] = {"ShortInitial", "LongInitial", "ShortFinal", "LongFinal"};
    using ParseError = ConventionParseError;
    // ASCII case folded, then exactly one of the four codes; separators are
    // not ignored ("short_initial" fails).
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// Where a schedule puts its irregular period and whether it is merged into
// its neighbour (long) or left on its own (short).
using StubPeriodType = ClosedSet<StubPeriodTypeTraits>;

}  // namespace zadezozad::time
