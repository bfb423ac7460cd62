#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "statics/time/closed_set.hpp"
#include "statics/time/convention_parse_error.hpp"

namespace zadezozad::time {

struct BusinessDayConventionTraits {
    enum Kind : std::uint8_t {
        Following,
        ModifiedFollowing,
        Preceding,
        ModifiedPreceding,
        None,
        Nearest,
        HalfMonthModifiedFollowing,
    };
    // FpML codes: the modified conventions use the abbreviation MOD.
    static constexpr std::string_view kCodes[] = {"FOLLOWING", "MODFOLLOWING", "PRECEDING", "MODPRECEDING",
                                                  "NONE",      "NEAREST",      "HALFMONTHMODFOLLOWING"};
    static constexpr std::string_view kNames[] = {"Following", "ModifiedFollowing", "Preceding",
                                                  "ModifiedPreceding", "None", "Nearest",
                                                  "HalfMonthModifiedFollowing"};
    using ParseError = ConventionParseError;
    // ASCII upper-cased, then an exact code: "modfollowing" parses,
    // "MODIFIED_FOLLOWING" and "MOD-FOLLOWING" do not.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// How a date that is not a business day is moved. Applying a convention needs
// a calendar and belongs to the calendars; this is the vocabulary only.
using BusinessDayConvention = ClosedSet<BusinessDayConventionTraits>;

}  // namespace zadezozad::time
