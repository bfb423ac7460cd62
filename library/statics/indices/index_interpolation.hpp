#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::indices {

// How a price-index observation reads the reference month: the month's own
// value, or a straight line to the next month's value by day of month.
enum class IndexInterpolation : std::uint8_t { Month, Interpolated };

std::expected<IndexInterpolation, core::VocabularyParseError> index_interpolation_from_str(
    std::string_view text);

std::string_view debug_name(IndexInterpolation interpolation);

}  // namespace zadezozad::indices
