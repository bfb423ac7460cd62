#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::market {

// The quoting convention of a volatility surface: absolute (Bachelier) or
// relative (Black-76) volatilities.
enum class VolConvention : std::uint8_t { Normal, Lognormal };

std::string_view code(VolConvention convention);
std::expected<VolConvention, core::VocabularyParseError> parse_vol_convention(std::string_view text);

}  // namespace zadezozad::market
