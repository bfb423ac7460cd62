#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "analytics/positions.hpp"
#include "statics/bonds/counterparties.hpp"

namespace zadezozad::analytics {

// A trade and the reporting currency its FX needs point to.
using TradeInCurrency = std::pair<const Trade*, std::optional<std::string>>;

// The quotes, past fixings and FX pairs the trades need as of
// `valuation_date`, in trade order and without duplicates. Each trade's
// collateral is settled against the counterparty master as its pricing
// settles it (none: an empty master); bonds are read from `securities`
// (none: an empty master). The first trade whose needs cannot be derived
// stops the walk.
std::expected<products::MarketDataRequest, products::RequestError> market_data_request(
    std::span<const TradeInCurrency> trades, Date valuation_date, const recipes::CurveRecipes& recipes,
    const std::optional<std::string>& default_collateral, const bonds::Counterparties* counterparties,
    const std::shared_ptr<const bonds::Securities>& securities = nullptr);

}  // namespace zadezozad::analytics
