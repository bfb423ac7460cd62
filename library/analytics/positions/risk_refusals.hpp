// The refusals a container of trades gives when its risk or total leaves
// the doubles: the first trade whose own risk is refused, or the sum named.
// Reads the book and the market's finite-valuation check.
#pragma once

#include <optional>
#include <string_view>

#include "analytics/position_error.hpp"
#include "analytics/positions/book.hpp"
#include "market/market_context.hpp"

namespace zadezozad::analytics {

// The first of `trades` whose own recorded risk on `ctx` is refused, with
// that refusal.
std::optional<PositionError> first_refused(const LiveTrades& trades, const market::MarketContext& ctx);

// Each trade's risk to `row` is finite and their sum is not.
PositionError refused_sum(const market::MarketContext& ctx, std::string_view container, const market::RiskRow& row);

// The refusal of `total`, a sum of finite parts that is not finite, naming
// the container (`subject`, "book B's total") and that the sum left the
// doubles. The subject is built only for a refusal: a total is checked on
// every pass.
PositionError refused_total(const market::MarketContext& ctx, std::string_view subject, std::string_view parts,
                            double total);

}  // namespace zadezozad::analytics
