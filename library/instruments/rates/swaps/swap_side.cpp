#include "instruments/rates/swaps/swap_side.hpp"

#include "statics/time/ascii_case.hpp"

namespace zadezozad::instruments {

std::string_view code(SwapSide side) { return side == SwapSide::Receiver ? "receiver" : "payer"; }

std::string SwapSideParseError::display() const { return "unknown payer/receiver code: " + text; }

std::expected<SwapSide, SwapSideParseError> parse_swap_side(std::string_view text) {
    using time::detail::ascii_iequals;
    if (ascii_iequals(text, "payer")) return SwapSide::Payer;
    if (ascii_iequals(text, "receiver")) return SwapSide::Receiver;
    return std::unexpected(SwapSideParseError{std::string(text)});
}

}  // namespace zadezozad::instruments
