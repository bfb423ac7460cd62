#pragma once

#include <cstdint>
#include <string_view>

namespace zadezozad::bonds {

// Which kind of bond static a convention belongs to. The first three are the
// three static records; AnyStructure marks a convention that fits all of them.
enum class StaticKind : std::uint8_t { FixedBullet, FloatingRate, InflationLinked, AnyStructure };

// "fixed-bullet", "floating-rate", "inflation-linked", "any-structure".
constexpr std::string_view static_kind_text(StaticKind kind) {
    constexpr std::string_view kTexts[] = {"fixed-bullet", "floating-rate", "inflation-linked", "any-structure"};
    return kTexts[static_cast<std::uint8_t>(kind)];
}

}  // namespace zadezozad::bonds
