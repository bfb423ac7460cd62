#pragma once

#include <concepts>
#include <expected>
#include <utility>

#include "market/market_context.hpp"

namespace zadezozad::market {

// Any measure of a product taken the way MarketContext::npv takes its value:
// resolve what the product names, hand the measure the inputs with a fixing
// source that records past misses, and refuse a result that projected a past
// reset unless the context allows it. Par rates and spreads read the market
// exactly as the value does.
template <PricingRiskFactors Product, class Measure>
    requires std::same_as<std::invoke_result_t<Measure, const PricingInputs&>,
                          std::expected<ActiveReal, PricingError>>
std::expected<ActiveReal, PricingError> measure_in(const MarketContext& ctx, const Product& product,
                                                   Measure&& measure) {
    auto factors = product.risk_factors();
    if (!factors) return std::unexpected(std::move(factors.error()));
    auto resolved = ctx.resolve_inputs(*factors);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    RecordingFixingSource source(*ctx.fixings, resolved->discount->reference_date());
    auto value = std::forward<Measure>(measure)(resolved->inputs(source));
    if (!value) return value;
    if (!ctx.allow_projected_past_resets) {
        if (auto miss = source.take_first_past_miss()) {
            return std::unexpected(miss->error());
        }
    }
    return value;
}

}  // namespace zadezozad::market
