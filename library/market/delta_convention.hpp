#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::market {

// Which delta an FX volatility quote's delta labels refer to: spot or forward
// terms, with or without the premium (paid in the base currency) taken out.
enum class DeltaConvention : std::uint8_t { Spot, Forward, SpotPremiumAdjusted, ForwardPremiumAdjusted };

std::string_view code(DeltaConvention convention);
std::expected<DeltaConvention, core::VocabularyParseError> parse_delta_convention(std::string_view text);

}  // namespace zadezozad::market
