#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct BondMeasureTraits {
    enum Kind : std::uint8_t { CleanPrice, DirtyPrice, Yield, CreditSpread };
    static constexpr std::string_view kCodes[] = {"CleanGrossCurrentMarketPrice", "DirtyGrossCurrentMarketPrice", "Yield", "CreditSpread"};
    static constexpr std::string_view kNames[] = {"CleanPrice", "DirtyPrice", "Yield", "CreditSpread"};
    using ParseError = core::VocabularyParseError;
    // Codes and aliases compared after the vocabulary normaliser; the error
    // lists every accepted spelling.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// What a bond quote measures: a clean or dirty price per 100 of face, a yield or a credit spread.
using BondMeasure = time::ClosedSet<BondMeasureTraits>;

}  // namespace zadezozad::bonds
