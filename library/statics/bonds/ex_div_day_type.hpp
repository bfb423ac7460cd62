#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct ExDivDayTypeTraits {
    enum Kind : std::uint8_t { Business, Calendar };
    static constexpr std::string_view kCodes[] = {"Business", "Calendar"};
    static constexpr std::string_view kNames[] = {"Business", "Calendar"};
    // The input unchanged: the document readers that parse this word the
    // message themselves.
    using ParseError = std::string;
    // ASCII lower-cased, then exactly "business" or "calendar"; no trimming
    // and no separators dropped.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// Whether the days of an ex-dividend rule are business days or calendar days.
using ExDivDayType = time::ClosedSet<ExDivDayTypeTraits>;

}  // namespace zadezozad::bonds
