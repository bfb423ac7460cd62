#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::analytics {

// The finite-difference scheme of a bump-and-revalue gamma: central (up and
// down bumps) or one-sided (base and up).
enum class DiffScheme : std::uint8_t { Central, OneSided };

std::string_view code(DiffScheme scheme);
std::expected<DiffScheme, core::VocabularyParseError> parse_diff_scheme(std::string_view text);

// The magnitudes a bump-and-revalue bump of rates may take. Below the lower
// bound the bumped values differ from the base by rounding alone (and far
// below it the square of the bump leaves the doubles), so a difference would
// report noise or NaN; above the upper bound (10,000 bp) the shifted discount
// factors of long dates leave the doubles.
inline constexpr double kMinBump = 1e-8;
inline constexpr double kMaxBump = 1.0;

// Why `bump` cannot drive a finite difference, naming `what` (e.g. "gamma
// bump"), the bump and the bounds; none when it can.
std::optional<std::string> bump_refusal(std::string_view what, double bump);

}  // namespace zadezozad::analytics
