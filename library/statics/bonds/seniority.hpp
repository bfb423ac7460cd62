#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct SeniorityTraits {
    enum Kind : std::uint8_t { SeniorSec, SeniorUnSec, SubTier1, SubTier2, SubLowerTier2, SubTier3, Other };
    static constexpr std::string_view kCodes[] = {"SeniorSec", "SeniorUnSec", "SubTier1", "SubTier2", "SubLowerTier2", "SubTier3", "Other"};
    static constexpr std::string_view kNames[] = {"SeniorSec", "SeniorUnSec", "SubTier1", "SubTier2", "SubLowerTier2", "SubTier3", "Other"};
    using ParseError = core::VocabularyParseError;
    // Codes and aliases compared after the vocabulary normaliser; the error
    // lists every accepted spelling.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// Where a bond ranks in the issuer's capital structure.
using Seniority = time::ClosedSet<SeniorityTraits>;

}  // namespace zadezozad::bonds
