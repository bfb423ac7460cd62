#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::cashflows {

// How an overnight coupon's spread meets the compounded rate (FpML
// CompoundingMethodEnum): added once after compounding, or inside every daily
// factor.
enum class SpreadCompounding : std::uint8_t { SpreadExclusive, Straight };

std::string_view code(SpreadCompounding compounding);
std::expected<SpreadCompounding, core::VocabularyParseError> parse_spread_compounding(std::string_view text);

}  // namespace zadezozad::cashflows
