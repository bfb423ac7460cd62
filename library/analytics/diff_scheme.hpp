#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::analytics {

// The finite-difference scheme of a bump-and-revalue gamma: central (up and
// down bumps) or one-sided (base and up).
enum class DiffScheme : std::uint8_t { Central, OneSided };

std::string_view code(DiffScheme scheme);
std::expected<DiffScheme, core::VocabularyParseError> parse_diff_scheme(std::string_view text);

}  // namespace zadezozad::analytics
