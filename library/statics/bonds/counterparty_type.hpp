#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"

namespace zadezozad::bonds {

struct CounterpartyTypeTraits {
    enum Kind : std::uint8_t { Bank, Corporate, Sovereign, Fund, Ccp, Other };
    static constexpr std::string_view kCodes[] = {"Bank", "Corporate", "Sovereign", "Fund", "Ccp", "Other"};
    static constexpr std::string_view kNames[] = {"Bank", "Corporate", "Sovereign", "Fund", "Ccp", "Other"};
    using ParseError = core::VocabularyParseError;
    // Codes and aliases compared after the vocabulary normaliser; the error
    // lists every accepted spelling.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// The kind of a counterparty.
using CounterpartyType = time::ClosedSet<CounterpartyTypeTraits>;

}  // namespace zadezozad::bonds
