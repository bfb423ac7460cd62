#pragma once

#include <expected>

#include "products/market_data/market_data_request.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/curve_recipes.hpp"

namespace zadezozad::products {

// The quotes, strips and FX pairs a recipe needs to build its curves on its
// own, without any trade: its discount (with the funding curve an
// FX-implied or fixed-float cross-currency discount reads) and the own
// pillars of its projection indices. A triangulated recipe needs nothing of
// its own: its discount is derived from other keys' curves.
std::expected<MarketDataRequest, RequestError> recipe_market_data(const recipes::CurveRecipe& recipe,
                                                                  const recipes::CurveRecipes& book);

}  // namespace zadezozad::products
