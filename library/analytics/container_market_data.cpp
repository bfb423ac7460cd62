#include "analytics/container_market_data.hpp"

#include "products/counterparty_collateral.hpp"

namespace zadezozad::analytics {

std::expected<products::MarketDataRequest, products::RequestError> market_data_request(
    std::span<const TradeInCurrency> trades, Date valuation_date, const recipes::CurveRecipes& recipes,
    const std::optional<std::string>& default_collateral, const bonds::Counterparties* counterparties,
    const std::shared_ptr<const bonds::Securities>& securities) {
    products::MarketDataRequest request;
    for (const auto& [trade, reporting] : trades) {
        if (counterparties == nullptr) {
            auto added = trade->add_market_data(request, valuation_date, reporting, recipes, default_collateral, securities);
            if (!added) return std::unexpected(std::move(added.error()));
            continue;
        }
        products::ProductBuilder builder = *trade->product();
        if (!builder.counterparty) builder.counterparty = trade->counterparty();
        auto settled = products::with_counterparty_collateral(std::move(builder), *counterparties);
        const auto build_failed = [](const PositionError& error) {
            return products::RequestError{products::RequestError::Kind::TradeBuild, error.display(), {}};
        };
        if (!settled) return std::unexpected(build_failed(PositionError::build_of_trade(trade->id(), settled.error())));
        auto collateralised = Trade::create(trade->id(), trade->counterparty(), trade->trade_date(), trade->side(),
                                            trade->notional(),
                                            std::make_shared<const products::ProductBuilder>(std::move(*settled)));
        if (!collateralised) return std::unexpected(build_failed(collateralised.error()));
        auto added = collateralised->add_market_data(request, valuation_date, reporting, recipes, default_collateral,
                                                      securities);
        if (!added) return std::unexpected(std::move(added.error()));
    }
    return request;
}

}  // namespace zadezozad::analytics
