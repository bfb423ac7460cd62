#include "instruments/rates/swaps/swap_side.hpp"

#include "core/refusal_hint.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::instruments {

std::string_view code(SwapSide side) { return side == SwapSide::Receiver ? "receiver" : "payer"; }

std::string SwapSideParseError::display() const {
    static constexpr std::string_view kSides[] = {"payer", "receiver"};
    return core::vocabulary::with_refusal_hint("unknown payer/receiver code: " + text, text, kSides);
}

std::expected<SwapSide, SwapSideParseError> parse_swap_side(std::string_view text) {
    using time::detail::ascii_iequals;
    if (ascii_iequals(text, "payer")) return SwapSide::Payer;
    if (ascii_iequals(text, "receiver")) return SwapSide::Receiver;
    return std::unexpected(SwapSideParseError{std::string(text)});
}

}  // namespace zadezozad::instruments
