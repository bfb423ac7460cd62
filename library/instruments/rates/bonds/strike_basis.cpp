#include "instruments/rates/bonds/strike_basis.hpp"

#include <array>

namespace zadezozad::instruments {

namespace {
using core::vocabulary::Word;
constexpr std::array<std::string_view, 3> kCodes{"clean", "dirty", "yield"};
constexpr std::array<Word<StrikeBasis>, 3> kWords{{
    {"clean", StrikeBasis::Clean},
    {"dirty", StrikeBasis::Dirty},
    {"yield", StrikeBasis::Yield},
}};
}  // namespace

std::string_view code(StrikeBasis basis) { return kCodes[static_cast<std::size_t>(basis)]; }

std::expected<StrikeBasis, core::VocabularyParseError> parse_strike_basis(std::string_view text) {
    return core::vocabulary::parse_word<StrikeBasis>(text, "strike basis", kWords);
}

}  // namespace zadezozad::instruments
