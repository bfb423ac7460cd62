#pragma once

#include <expected>
#include <optional>
#include <string>

#include "instruments/financing/bond_total_return_swap.hpp"
#include "products/market_data/market_data_request.hpp"
#include "statics/recipes/curve_recipes.hpp"

namespace zadezozad::products {

// What a bond total-return swap needs as of `valuation_date`: the funding
// key's pillars and, for a bond in another currency, that currency's own
// pillars and the pair; the bond's price on each reset up to the valuation
// date that a period not yet ended starts at (a traded start price excepted),
// filed under its security id; the pair's FX fixing on those dates; the
// funding index's fixing at the start of the period under way; and the pair
// to the reporting currency. Repo curves have no recipe and are not listed.
std::expected<void, RequestError> add_trs_market_data(const instruments::BondTotalReturnSwap& swap,
                                                      MarketDataRequest& request, Date valuation_date,
                                                      const std::optional<std::string>& reporting_currency,
                                                      const recipes::CurveRecipes& recipes);

}  // namespace zadezozad::products
