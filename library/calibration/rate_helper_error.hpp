#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "statics/time/date.hpp"

namespace zadezozad::calibration {

// Why a rate helper could not be built from its terms. Helpers check what
// they are given where it enters, so that a solve never meets an infinite
// quote or a window that accrues nothing; the text names the argument and
// the value that was refused.
struct RateHelperError {
    std::string text;

    // "quote must be a finite number, got nan"
    static RateHelperError non_finite(std::string_view argument, double value);
    // "deposit ends on 2024-01-02, not after its start 2024-01-02"
    static RateHelperError empty_window(std::string_view what, Date start, Date end);
    static RateHelperError of(std::string text) { return {std::move(text)}; }

    std::string display() const { return text; }
};

// The value when it is finite, else the refusal naming the argument.
std::expected<double, RateHelperError> finite_input(std::string_view argument, double value);
// The quote of a rate pillar (a deposit, FRA, swap or basis spread): finite,
// and a decimal, so that 3.65 typed for 3.65% is refused with the decimal meant.
std::expected<double, RateHelperError> decimal_quote(double value);
// A futures quote is a price, 100 minus the rate in percent: one implying a
// rate of 90% or more either way is a rate, or a percentage, typed in its
// place ("futures price 0.041 implies a rate of 99.959%: ...").
std::optional<std::string> futures_price_refusal(double price);
// Nothing when `end` is after `start`, else the refusal naming the window.
std::expected<void, RateHelperError> open_window(std::string_view what, Date start, Date end);
// Why a simple rate over [start, end] is reached by no curve: its growth
// 1 + rate x tau is a ratio of discount factors, so it must be positive.
std::optional<std::string> unreachable_growth(double rate, Date start, Date end, double tau);

// The refusal of a helper whose window (or a date it reads the curve at)
// starts before the curve's reference date, where no curve has a discount
// factor: `subject` names the helper and its window.
std::optional<std::string> started_before(std::string_view subject, Date start, Date reference);
// The curve key an index text names (a fixing key as it is, a code or a name
// that one index carries, canonicalised), or the refusal of a name several
// indices share. Doors refuse a shared name first, so a text a caller types
// that is also a key (a built-in's "SOFR") is refused there as shared.
std::expected<std::string, RateHelperError> index_curve_key(std::string_view text);

}  // namespace zadezozad::calibration
