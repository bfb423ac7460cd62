/*
 * Folds the needs of many trades into one request by passing the same request object through each
 * trade in turn, in span order. The first trade to return an error ends the walk, and the partly
 * filled request is discarded with it.
 */
#include "analytics/container_market_data.hpp"

namespace zadezozad::analytics {

std::expected<products::MarketDataRequest, products::RequestError> market_data_request(
    std::span<const TradeInCurrency> trades, Date valuation_date, const recipes::CurveRecipes& recipes,
    const std::optional<std::string>& default_collateral, const bonds::Counterparties* counterparties,
    const std::shared_ptr<const bonds::Securities>& securities) {
    products::MarketDataRequest request;
    for (const auto& [trade, reporting] : trades) {
        auto added = trade->add_market_data(request, valuation_date, reporting, recipes, default_collateral, securities,
                                            counterparties);
        if (!added) return std::unexpected(std::move(added.error()));
    }
    return request;
}

}  // namespace zadezozad::analytics
