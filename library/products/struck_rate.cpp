/*
 * Decides from a product's template family and the terms set on it whether a later build would
 * have to take its struck rate from the market, and returns the refusal or nothing.
 */
#include "products/struck_rate.hpp"

#include <variant>

namespace zadezozad::products {

std::optional<ProductError> unstruck_rate(const ProductBuilder& product) {
    const templates::AnyTemplate& t = product.template_record;
    // Tested before the fixed-rate exit below, because a fixed rate does not settle the FX rate: a
    // swap that has the first but not the second is still refused. One with `mtm_reset` passes
    // this test.
    if (const auto* xccy = std::get_if<templates::XccySwapTemplate>(&t);
        xccy != nullptr && !xccy->mtm_reset && !product.fx_rate) {
        return ProductError::invalid_build(
            "a booked constant-notional cross-currency swap requires the FX rate it was struck at (with_fx_rate): "
            "without one its second notional is re-sized at the spot of every market it is valued on; book the "
            "rate it was struck at, for example the spot on the trade date's market");
    }
    // Covers swaptions too, since their strike is held in the same field.
    if (product.fixed_rate) return std::nullopt;
    if (std::holds_alternative<templates::OisTemplate>(t) || std::holds_alternative<templates::MeetingOisTemplate>(t) ||
        std::holds_alternative<templates::SwapTemplate>(t) || std::holds_alternative<templates::ZcsTemplate>(t)) {
        return ProductError::invalid_build(
            "a booked swap requires an explicit fixed rate (with_fixed_rate): without one the ATM-par marker "
            "re-strikes it at par on every market; book the rate it was struck at, for example its par_rate on the "
            "trade date's market");
    }
    // A Bermudan without a strike is refused by its build.
    if (std::holds_alternative<templates::SwaptionTemplate>(t) && !product.exercise_dates) {
        return ProductError::invalid_build(
            "a booked swaption requires an explicit strike (with_fixed_rate): without one the ATM-par marker "
            "re-strikes it at the money on every market; book the strike it was struck at, for example the "
            "forward swap's par_rate on the trade date's market");
    }
    return std::nullopt;
}

}  // namespace zadezozad::products
