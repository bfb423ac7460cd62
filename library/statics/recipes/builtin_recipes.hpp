#pragma once

#include <optional>
#include <vector>

#include "statics/recipes/collateral_key.hpp"
#include "statics/recipes/curve_recipe.hpp"

namespace zadezozad::recipes {

// The built-in recipe of a key (exact, case-sensitive codes), freshly built
// on every call; none for a key without one.
std::optional<CurveRecipe> recipe_for(const CollateralSpec& key);

// The keys with built-in recipes, in table order: cash(USD), cash(EUR),
// USD-in-EUR, TRY-in-USD.
std::vector<CollateralSpec> collaterals();

}  // namespace zadezozad::recipes
