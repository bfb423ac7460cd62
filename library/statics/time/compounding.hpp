#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "statics/time/closed_set.hpp"
#include "statics/time/convention_parse_error.hpp"

namespace zadezozad::time {

struct CompoundingTraits {
    enum Kind : std::uint8_t { Simple, Continuous, Compounded };
    static constexpr std::string_view kCodes[] = {"Simple", "Continuous", "Compounded"};
    static constexpr std::string_view kNames[] = {"Simple", "Continuous", "Compounded"};
    using ParseError = ConventionParseError;
    // ASCII case folded, then exactly "simple", "continuous" or "compounded".
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// How a quoted rate compounds. The order (Simple, Continuous, Compounded) is
// the stored ordinal and differs from the accrual compounding of fixed legs.
using Compounding = ClosedSet<CompoundingTraits>;

}  // namespace zadezozad::time
