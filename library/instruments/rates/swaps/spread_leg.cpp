#include "instruments/rates/swaps/spread_leg.hpp"

#include <array>

namespace zadezozad::instruments {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<SpreadLeg>, 2> kWords{{
    {"pay", SpreadLeg::Pay},
    {"receive", SpreadLeg::Receive},
}};
}  // namespace

std::string_view code(SpreadLeg leg) { return leg == SpreadLeg::Receive ? "receive" : "pay"; }

std::expected<SpreadLeg, core::VocabularyParseError> parse_spread_leg(std::string_view text) {
    return core::vocabulary::parse_word<SpreadLeg>(text, "spread leg", kWords);
}

}  // namespace zadezozad::instruments
