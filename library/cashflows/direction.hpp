#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::cashflows {

// The side of a leg. A received leg adds its value to the holder's, a paid leg
// subtracts it; the contract-level side of a swap is a separate vocabulary.
enum class Direction : std::uint8_t { Receive, Pay };

std::string_view code(Direction direction);
std::expected<Direction, core::VocabularyParseError> parse_direction(std::string_view text);

// The factor a leg's value is multiplied by: +1 received, -1 paid.
constexpr double sign(Direction direction) { return direction == Direction::Pay ? -1.0 : 1.0; }

}  // namespace zadezozad::cashflows
