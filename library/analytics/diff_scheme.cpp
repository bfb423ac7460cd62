#include "analytics/diff_scheme.hpp"

#include <array>

namespace zadezozad::analytics {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<DiffScheme>, 2> kWords{{
    {"Central", DiffScheme::Central},
    {"OneSided", DiffScheme::OneSided},
}};
}  // namespace

std::string_view code(DiffScheme scheme) { return scheme == DiffScheme::OneSided ? "OneSided" : "Central"; }

std::expected<DiffScheme, core::VocabularyParseError> parse_diff_scheme(std::string_view text) {
    return core::vocabulary::parse_word<DiffScheme>(text, "difference scheme", kWords);
}

}  // namespace zadezozad::analytics
