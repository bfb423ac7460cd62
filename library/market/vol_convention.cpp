#include "market/vol_convention.hpp"

#include <array>

namespace zadezozad::market {

namespace {
using core::vocabulary::Word;
// The model names are accepted too, since desks often label surfaces by them.
constexpr std::array<Word<VolConvention>, 4> kWords{{
    {"Normal", VolConvention::Normal},
    {"bachelier", VolConvention::Normal},
    {"Lognormal", VolConvention::Lognormal},
    {"black", VolConvention::Lognormal},
}};
}  // namespace

std::string_view code(VolConvention convention) {
    return convention == VolConvention::Lognormal ? "Lognormal" : "Normal";
}

std::expected<VolConvention, core::VocabularyParseError> parse_vol_convention(std::string_view text) {
    return core::vocabulary::parse_word<VolConvention>(text, "vol convention", kWords);
}

}  // namespace zadezozad::market
