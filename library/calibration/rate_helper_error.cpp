/*
 * Turns raw helper inputs into either the accepted value or a refusal text that quotes what was
 * given. Some checks return an expected, whose error can stop a build; others return an optional
 * string, where an empty result means the input passes. No state is kept between calls, so the
 * checks can run in any order.
 */
#include "calibration/rate_helper_error.hpp"

#include "core/decimal_rate.hpp"
#include "core/number_text.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "statics/indices/index_registry.hpp"

namespace zadezozad::calibration {

RateHelperError RateHelperError::non_finite(std::string_view argument, double value) {
    return {fmt::format("{} must be a finite number, got {}", argument, value)};
}

RateHelperError RateHelperError::empty_window(std::string_view what, Date start, Date end) {
    return {fmt::format("{} ends on {}, not after its start {}", what, end.to_string(), start.to_string())};
}

std::expected<double, RateHelperError> finite_input(std::string_view argument, double value) {
    if (!std::isfinite(value)) return std::unexpected(RateHelperError::non_finite(argument, value));
    return value;
}

std::expected<double, RateHelperError> decimal_quote(double value) {
    // Finiteness comes first, so a nan or infinite quote is refused as such before its size as a
    // decimal is judged.
    if (auto finite = finite_input("quote", value); !finite) return finite;
    if (auto refusal = core::percent_rate_refusal("quote", value)) return std::unexpected(RateHelperError::of(*refusal));
    return value;
}

std::optional<std::string> futures_price_refusal(double price) {
    const double percent = 100.0 - price;
    // The bound itself is refused: a price of 10 implies 90 and stops here, while 95.5 implies 4.5
    // and passes. A nan price gets no refusal from this test, since a comparison with nan is
    // false.
    if (!(std::fabs(percent) >= 90.0)) return std::nullopt;
    // Ten significant digits hide the binary noise of 100 x a typed decimal.
    const auto shown = [](double x) { return core::significant_decimal(x, 10); };
    std::string text = fmt::format("futures price {} implies a rate of {}%: a futures quote is a price, 100 minus the "
                                   "rate in percent",
                                   core::plain_decimal(price), shown(percent));
    // Below 1 in size the price may be a decimal rate: 0.041 gets the hint that 4.1% is the price
    // 95.9.
    if (std::fabs(price) < 1.0) {
        text += fmt::format(" (a rate of {}% is the price {})", shown(100.0 * price), shown(100.0 - 100.0 * price));
    }
    return text;
}

std::optional<std::string> unreachable_growth(double rate, Date start, Date end, double tau) {
    const double growth = 1.0 + rate * tau;
    // Zero is refused along with negatives: a rate of -4 over 0.25 gives 1 - 1 = 0. A nan growth
    // fails the test too and is refused.
    if (growth > 0.0) return std::nullopt;
    return fmt::format("1 + rate x year fraction from {} to {} is {} (a year fraction of {}), and a ratio of positive "
                       "discount factors is positive",
                       start.to_string(), end.to_string(), core::significant_decimal(growth, 10),
                       core::significant_decimal(tau, 10));
}

std::expected<void, RateHelperError> open_window(std::string_view what, Date start, Date end) {
    if (end <= start) return std::unexpected(RateHelperError::empty_window(what, start, end));
    return {};
}

std::optional<std::string> started_before(std::string_view subject, Date start, Date reference) {
    // A start on the reference date itself passes.
    if (start >= reference) return std::nullopt;
    return fmt::format("{} starts on {}, before the curve's reference date {}: no curve reads a date before its "
                       "reference date, so date the helper from {} or later",
                       subject, start.to_string(), reference.to_string(), reference.to_string());
}

std::expected<std::string, RateHelperError> index_curve_key(std::string_view text) {
    auto key = indices::registry::unambiguous_fixing_key(text);
    if (!key) return std::unexpected(RateHelperError::of(key.error().display()));
    return std::move(*key);
}

}  // namespace zadezozad::calibration
