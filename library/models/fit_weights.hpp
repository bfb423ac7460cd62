#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::models {

// The least-squares weighting of a fitted bond curve: price errors divided by
// duration (so that they weigh like yield errors), or all equal.
enum class FitWeights : std::uint8_t { InverseDuration, Equal };

std::string_view code(FitWeights weights);
std::expected<FitWeights, core::VocabularyParseError> parse_fit_weights(std::string_view text);

}  // namespace zadezozad::models
