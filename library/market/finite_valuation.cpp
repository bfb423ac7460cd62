#include "market/finite_valuation.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/debug_f64.hpp"

namespace zadezozad::market {

std::expected<double, PricingError> finite_valuation(const MarketContext& ctx, std::string_view subject,
                                                     double value, std::string_view cause) {
    if (std::isfinite(value)) return value;
    if (ctx.scenario_shocks.empty()) {
        if (cause.empty()) {
            return std::unexpected(PricingError::instrument_undefined(
                fmt::format("{} values to {}, not a finite number", subject, core::debug_f64(value))));
        }
        return std::unexpected(PricingError::instrument_undefined(
            fmt::format("{} values to {}, not a finite number: {}", subject, core::debug_f64(value), cause)));
    }
    std::string shocks;
    for (const std::string_view shock : ctx.scenario_shocks.labels()) {
        if (!shocks.empty()) shocks += ", ";
        shocks += shock;
    }
    return std::unexpected(PricingError::instrument_undefined(
        fmt::format("{} values to {} on a context shocked by {}: {}; use a smaller shock", subject,
                    core::debug_f64(value), shocks, cause.empty() ? "the shocked market leaves the doubles" : cause)));
}

}  // namespace zadezozad::market
