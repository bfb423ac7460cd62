#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct IndexationStyleTraits {
    enum Kind : std::uint8_t { CapitalIndexed, InterestIndexed };
    static constexpr std::string_view kCodes[] = {"CapitalIndexed", "InterestIndexed"};
    static constexpr std::string_view kNames[] = {"CapitalIndexed", "InterestIndexed"};
    using ParseError = core::VocabularyParseError;
    // Codes and aliases compared after the vocabulary normaliser; the error
    // lists every accepted spelling.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// How an inflation-linked bond indexes: every flow scaled by the index ratio
// (capital) or only the coupons, redeeming unindexed par (interest).
using IndexationStyle = time::ClosedSet<IndexationStyleTraits>;

}  // namespace zadezozad::bonds
