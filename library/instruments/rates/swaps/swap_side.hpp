#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zadezozad::instruments {

// The side of a swap's fixed leg: a payer pays fixed and receives floating.
// Credit products read Payer as the protection buyer. Not a leg's Direction.
enum class SwapSide : std::uint8_t { Payer, Receiver };

// +1 for a payer, -1 for a receiver: the sign applied once to a whole swap.
constexpr double sign(SwapSide side) { return side == SwapSide::Payer ? 1.0 : -1.0; }

// "payer" or "receiver".
std::string_view code(SwapSide side);

// A text that names no side, kept as given.
struct SwapSideParseError {
    std::string text;
    std::string display() const;
};

// Exactly "payer" or "receiver" up to ASCII case: nothing is trimmed and no
// separator is ignored, so " payer" and "pay" are refused.
std::expected<SwapSide, SwapSideParseError> parse_swap_side(std::string_view text);

}  // namespace zadezozad::instruments
