// The refusals of a container's risk and totals that leave the doubles.
#include "analytics/positions/risk_refusals.hpp"

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "analytics/instrument_risk.hpp"
#include "market/finite_valuation.hpp"

namespace zadezozad::analytics {

// Runs `risk` on one trade at a time and stops at the first refusal, so the cost grows with the
// trades ahead of it.
std::optional<PositionError> first_refused(const LiveTrades& trades, const market::MarketContext& ctx) {
    for (const Trade& trade : trades) {
        auto frame = risk(trade, ctx);
        if (!frame) {
            // The error is a variant: only a `PositionError` counts as a refusal here, and a trade
            // failing with another alternative is passed over.
            if (auto* refused = std::get_if<PositionError>(&frame.error().error)) return std::move(*refused);
        }
    }
    return std::nullopt;
}

PositionError refused_sum(const market::MarketContext& ctx, std::string_view container, const market::RiskRow& row) {
    const std::string subject = fmt::format("{}'s risk to {}", container, row.id.debug());
    // `error()` is read without a check, so `row.value` must already be known not to be finite.
    return PositionError::pricing(
        market::finite_valuation(ctx, subject, row.value, "each trade's risk is finite and their sum leaves the doubles")
            .error());
}

// Needs a `total` that is not finite, for the same reason as `refused_sum`; `parts` is a singular
// noun, such as "book", set after "each".
PositionError refused_total(const market::MarketContext& ctx, std::string_view subject, std::string_view parts,
                            double total) {
    return PositionError::pricing(
        market::finite_valuation(ctx, subject, total,
                                 fmt::format("each {} is finite and their sum leaves the doubles", parts))
            .error());
}

}  // namespace zadezozad::analytics
