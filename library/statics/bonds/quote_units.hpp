#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct QuoteUnitsTraits {
    enum Kind : std::uint8_t { PercentOfPar, Amount, BasisPoints };
    static constexpr std::string_view kCodes[] = {"PercentOfPar", "Amount", "BasisPoints"};
    static constexpr std::string_view kNames[] = {"PercentOfPar", "Amount", "BasisPoints"};
    using ParseError = core::VocabularyParseError;
    // Codes and aliases compared after the vocabulary normaliser; the error
    // lists every accepted spelling.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// The units a bond quote is given in.
using QuoteUnits = time::ClosedSet<QuoteUnitsTraits>;

}  // namespace zadezozad::bonds
