#include "statics/recipes/pillar_quote.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/debug_quote.hpp"
#include "statics/templates/imm_contract.hpp"

namespace zadezozad::recipes {

std::expected<PillarLocator, time::PeriodParseError> parse_quote_locator(std::string_view text) {
    if (auto date = Date::parse(text)) return PillarLocator{*date};
    auto period = time::Period::from_str(text);
    if (!period) return std::unexpected(std::move(period).error());
    return PillarLocator{*period};
}

std::expected<PillarQuote, QuoteError> pillar_quote(std::string_view type, std::string_view curve_id,
                                                    std::string_view locator, double value,
                                                    double convexity_adjustment) {
    auto parsed = parse_quote_locator(locator);
    if (!parsed) return std::unexpected(QuoteError{parsed.error().display()});
    const auto refuse = [&](std::string_view what, double number) {
        return std::unexpected(QuoteError{fmt::format("quote ({}, {}, {}) has a non-finite {}: {}",
                                                      core::debug_quote(type), core::debug_quote(curve_id),
                                                      core::debug_quote(locator), what, number)});
    };
    if (!std::isfinite(value)) return refuse("value", value);
    if (!std::isfinite(convexity_adjustment)) return refuse("convexity adjustment", convexity_adjustment);
    return PillarQuote{std::string(type), std::string(curve_id), *parsed, value, convexity_adjustment};
}

std::expected<AuthoredLocator, time::PeriodParseError> parse_authored_locator(std::string_view text) {
    if (templates::is_imm_label(text)) return AuthoredLocator{ImmLabel{std::string(text)}};
    auto locator = parse_quote_locator(text);
    if (!locator) return std::unexpected(std::move(locator).error());
    return std::visit([](const auto& value) { return AuthoredLocator{value}; }, *locator);
}

std::string locator_str(const PillarLocator& locator) {
    return std::visit([](const auto& value) { return value.to_string(); }, locator);
}

}  // namespace zadezozad::recipes
