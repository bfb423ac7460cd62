#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::instruments {

// What a bond-option strike number means: a clean or a dirty price per 100 of
// face, or a yield.
enum class StrikeBasis : std::uint8_t { Clean, Dirty, Yield };

std::string_view code(StrikeBasis basis);
std::expected<StrikeBasis, core::VocabularyParseError> parse_strike_basis(std::string_view text);

}  // namespace zadezozad::instruments
