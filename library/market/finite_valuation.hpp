#pragma once

// A value a valuation hands out of a market context. Finite inputs can still
// carry a value out of the doubles (a scenario's shift of a million basis
// points, a curve that underflows); such a value is refused rather than
// reported, naming what was valued and the context's scenario shocks.

#include <expected>
#include <string_view>

#include "market/market_context.hpp"
#include "market/pricing_error.hpp"

namespace zadezozad::market {

// `value` when it is finite, else the refusal naming `subject` ("trade T1",
// "Swap npv") and the shocks `ctx` was made with.
std::expected<double, PricingError> finite_valuation(const MarketContext& ctx, std::string_view subject,
                                                     double value);

}  // namespace zadezozad::market
