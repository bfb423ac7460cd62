#include "cashflows/spread_compounding.hpp"

#include <array>

namespace zadezozad::cashflows {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<SpreadCompounding>, 2> kWords{{
    {"SpreadExclusive", SpreadCompounding::SpreadExclusive},
    {"Straight", SpreadCompounding::Straight},
}};
}  // namespace

std::string_view code(SpreadCompounding compounding) {
    return compounding == SpreadCompounding::Straight ? "Straight" : "SpreadExclusive";
}

std::expected<SpreadCompounding, core::VocabularyParseError> parse_spread_compounding(std::string_view text) {
    return core::vocabulary::parse_word<SpreadCompounding>(text, "spread compounding", kWords);
}

}  // namespace zadezozad::cashflows
