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
// "Swap npv") and the shocks `ctx` was made with. `cause`, when given, says
// what carried the value out of the doubles (a term of the trade, a sum of
// finite parts); on a shocked context it stands beside the shocks.
std::expected<double, PricingError> finite_valuation(const MarketContext& ctx, std::string_view subject,
                                                     double value, std::string_view cause = {});

}  // namespace zadezozad::market
