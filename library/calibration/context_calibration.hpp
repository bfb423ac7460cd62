#pragma once

// The calibration a market context runs for one currency from explicit
// helpers: which curve each helper's quote pins, so that every quote
// reprices through its product in the context the curves are pinned into.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "market/market_context.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::calibration {

// The currency of the curve a helper's quote pins, where it names one: a
// single-currency instrument's (its index's), a cross-currency one's
// cash-flow currency (the curve it solves). A turn, or a deposit or leg dated
// by hand without an index, names none.
std::optional<time::Currency> helper_currency(const curves::RateHelper& helper);

struct ContextCalibrationError {
    std::string text;
    const std::string& display() const { return text; }
};

// The currency of the curves `helpers` solve, which their bundle carries so
// that it is pinned under keys of that currency's cash flows alone: `key`
// where the caller solves a key's curves, else the one the first helper
// naming a currency names, the helpers read in the calibration's one order;
// none where neither names one. A helper naming another currency is refused
// naming both, by instrument and quote, the same in any order of the list.
std::expected<std::optional<time::Currency>, ContextCalibrationError> calibration_currency(
    std::span<const curves::SharedHelper> helpers, std::optional<time::Currency> key = std::nullopt);

// The system solving `currency`'s curves from `helpers` at the context's
// valuation date, reading the context's fixings. Every helper naming a
// currency must name this one (calibration_currency). Each overnight index
// the context would project off the solved discount curve is declared
// self-discounting, so a helper on it (a future given with its index) is a
// pillar of that curve: those the key's recipe telescopes and, where the
// context's recipe book says nothing of an index, those the discount helpers
// (OIS) project, unless that index's projection was pinned by hand. A helper
// pinning the curve of such a hand-pinned index is refused naming the pin.
std::expected<curves::CalibrationSystem, ContextCalibrationError> context_calibration_system(
    const market::MarketContext& context, time::Currency currency, std::span<const curves::SharedHelper> helpers,
    curves::Interpolation interpolation);

}  // namespace zadezozad::calibration
