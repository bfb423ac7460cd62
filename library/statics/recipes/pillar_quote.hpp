#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::recipes {

// Where a pillar or a quote sits: a tenor from the reference date, or a date.
using PillarLocator = std::variant<time::Period, Date>;

// A futures contract label ("DEC27") as written, resolved to its date only
// against a futures template.
struct ImmLabel {
    std::string text;
    friend bool operator==(const ImmLabel&, const ImmLabel&) = default;
};

// A recipe pillar's locator as authored: a tenor, a date or a contract label.
using AuthoredLocator = std::variant<time::Period, Date, ImmLabel>;

// One market quote for calibration, matched to a recipe pillar by type,
// curve_id and locator.
struct PillarQuote {
    std::string type;      // the tagged-quote family: "OIS", "RateFuture", ...
    std::string curve_id;  // a template code, or an FX pair for FX families
    PillarLocator locator;
    double value = 0.0;
    double convexity_adjustment = 0.0;  // applied to rate-future quotes
    friend bool operator==(const PillarQuote&, const PillarQuote&) = default;
};

// A quote that cannot be used: its locator text is no date and no period
// ("invalid period: {}"), or a number is not finite.
struct QuoteError {
    std::string text;
    std::string display() const { return text; }
};

// "YYYY-MM-DD" (the whole text) gives that date; anything else is read as a
// period, whose parse error is the error of the text.
std::expected<PillarLocator, time::PeriodParseError> parse_quote_locator(std::string_view text);

// The quote of a row; NaN or infinite values and adjustments are refused with
// a text naming the row, since they would poison a whole calibration.
std::expected<PillarQuote, QuoteError> pillar_quote(std::string_view type, std::string_view curve_id,
                                                    std::string_view locator, double value,
                                                    double convexity_adjustment = 0.0);

// A contract label when the text has the shape of one, else as a quote
// locator. Quote locators never take labels: a quote carries the date its
// pillar resolved to.
std::expected<AuthoredLocator, time::PeriodParseError> parse_authored_locator(std::string_view text);

// "2Y", "18M", "12M" (not normalised), or "YYYY-MM-DD".
std::string locator_str(const PillarLocator& locator);

}  // namespace zadezozad::recipes
