#pragma once

#include <cstdint>
#include <string_view>

namespace zadezozad::curves {

// How an inflation curve moves between its nodes: linear in the index level,
// or linear in its logarithm (a constant inflation rate between nodes).
enum class LevelInterpolation : std::uint8_t { Linear, LogLinear };

constexpr std::string_view debug_name(LevelInterpolation interp) {
    return interp == LevelInterpolation::Linear ? "Linear" : "LogLinear";
}

}  // namespace zadezozad::curves
