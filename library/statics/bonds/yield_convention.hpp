#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct YieldConventionTraits {
    enum Kind : std::uint8_t { Default, UsStreet, DeGovt, UkGilt };
    static constexpr std::string_view kCodes[] = {"Default", "UsStreet", "DeGovt", "UkGilt"};
    static constexpr std::string_view kNames[] = {"Default", "UsStreet", "DeGovt", "UkGilt"};
    using ParseError = core::VocabularyParseError;
    // Codes and aliases compared after the vocabulary normaliser; the error
    // lists every accepted spelling.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// The street convention that turns a bond's yield into a price; Default means
// the bond's own conventions apply.
using YieldConvention = time::ClosedSet<YieldConventionTraits>;

}  // namespace zadezozad::bonds
