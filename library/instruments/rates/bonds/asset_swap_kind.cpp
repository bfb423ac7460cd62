#include "instruments/rates/bonds/asset_swap_kind.hpp"

#include <array>

namespace zadezozad::instruments {

namespace {
using core::vocabulary::Word;
constexpr std::array<Word<AssetSwapKind>, 3> kWords{{
    {"ParPar", AssetSwapKind::ParPar},
    {"par", AssetSwapKind::ParPar},
    {"Proceeds", AssetSwapKind::Proceeds},
}};
}  // namespace

std::string_view code(AssetSwapKind kind) { return kind == AssetSwapKind::Proceeds ? "Proceeds" : "ParPar"; }

std::expected<AssetSwapKind, core::VocabularyParseError> parse_asset_swap_kind(std::string_view text) {
    return core::vocabulary::parse_word<AssetSwapKind>(text, "asset swap kind", kWords);
}

}  // namespace zadezozad::instruments
