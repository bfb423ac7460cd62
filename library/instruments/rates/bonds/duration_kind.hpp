#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::instruments {

// Which duration a yield-space duration query returns.
enum class DurationKind : std::uint8_t { Modified, Macaulay };

std::string_view code(DurationKind kind);
std::expected<DurationKind, core::VocabularyParseError> parse_duration_kind(std::string_view text);

}  // namespace zadezozad::instruments
