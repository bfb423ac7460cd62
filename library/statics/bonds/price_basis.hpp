#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct PriceBasisTraits {
    enum Kind : std::uint8_t { Clean, Dirty };
    static constexpr std::string_view kCodes[] = {"clean", "dirty"};
    static constexpr std::string_view kNames[] = {"Clean", "Dirty"};
    using ParseError = core::VocabularyParseError;
    // Codes and aliases compared after the vocabulary normaliser; the error
    // lists every accepted spelling.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// Whether a price includes accrued interest (dirty) or not (clean).
using PriceBasis = time::ClosedSet<PriceBasisTraits>;

}  // namespace zadezozad::bonds
