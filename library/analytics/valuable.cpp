#include "analytics/valuable.hpp"

#include <fmt/format.h>

#include "market/finite_valuation.hpp"

namespace zadezozad::analytics {

std::expected<time::Currency, PositionError> currency(std::string_view text) {
    auto parsed = time::Currency::from_str(text);
    if (!parsed) return std::unexpected(PositionError::with_text(PositionError::Kind::Currency, text));
    return *parsed;
}

std::expected<std::pair<double, std::vector<std::pair<TradeId, double>>>, PositionError> forward_values(
    const Valuable& container, const market::MarketContext& ctx) {
    auto pass = container.forward(ctx);
    if (!pass) return std::unexpected(std::move(pass.error()));
    std::vector<std::pair<TradeId, double>> rows;
    rows.reserve(pass->rows.size());
    for (auto& row : pass->rows) rows.emplace_back(std::move(row.trade_id), row.npv_base.value());
    return std::pair{pass->total.value(), std::move(rows)};
}

PositionError Valuable::refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const {
    return PositionError::pricing(
        market::finite_valuation(ctx, fmt::format("the risk to {}", row.id.debug()), row.value).error());
}

}  // namespace zadezozad::analytics
