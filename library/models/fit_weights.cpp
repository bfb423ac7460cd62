/*
 * Writes the weighting from literals of its own but reads it through the word table, so a changed
 * or added spelling has to be made in both places.
 */
#include "models/fit_weights.hpp"

#include <array>

namespace zadezozad::models {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<FitWeights>, 2> kWords{{
    {"InverseDuration", FitWeights::InverseDuration},
    {"Equal", FitWeights::Equal},
}};
}  // namespace

std::string_view code(FitWeights weights) { return weights == FitWeights::Equal ? "Equal" : "InverseDuration"; }

std::expected<FitWeights, core::VocabularyParseError> parse_fit_weights(std::string_view text) {
    return core::vocabulary::parse_word<FitWeights>(text, "fit weights", kWords);
}

}  // namespace zadezozad::models
