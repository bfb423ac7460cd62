#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::instruments {

// The leg of a cross-currency swap that carries the quoted basis spread (and,
// for a resetting swap, the leg that resets). Its order is the reverse of a
// leg's Direction although the codes are the same words.
enum class SpreadLeg : std::uint8_t { Pay, Receive };

std::string_view code(SpreadLeg leg);
std::expected<SpreadLeg, core::VocabularyParseError> parse_spread_leg(std::string_view text);

}  // namespace zadezozad::instruments
