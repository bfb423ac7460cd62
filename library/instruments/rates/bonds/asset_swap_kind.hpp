#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::instruments {

// Which asset-swap package a quote refers to: the floating leg runs on the
// notional (par-par) or on the dirty proceeds.
enum class AssetSwapKind : std::uint8_t { ParPar, Proceeds };

std::string_view code(AssetSwapKind kind);
std::expected<AssetSwapKind, core::VocabularyParseError> parse_asset_swap_kind(std::string_view text);

}  // namespace zadezozad::instruments
