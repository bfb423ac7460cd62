#include "cashflows/direction.hpp"

#include <array>

namespace zadezozad::cashflows {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<Direction>, 2> kWords{{
    {"receive", Direction::Receive},
    {"pay", Direction::Pay},
}};
}  // namespace

std::string_view code(Direction direction) {
    return direction == Direction::Pay ? "pay" : "receive";
}

std::expected<Direction, core::VocabularyParseError> parse_direction(std::string_view text) {
    return core::vocabulary::parse_word<Direction>(text, "direction", kWords);
}

}  // namespace zadezozad::cashflows
