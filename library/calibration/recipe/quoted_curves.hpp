#pragma once

// Every quote row given to a recipe calibration must quote a curve that a
// recipe of the calibration builds: a row for any other curve (a mistyped
// template code) would otherwise be ignored without a word.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "calibration/recipe/recipe_error.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/curve_recipes.hpp"
#include "statics/recipes/pillar_quote.hpp"

namespace zadezozad::calibration::recipe {

// The pillar kinds each quoted curve takes, by template code.
using CurveKinds = std::map<std::string, std::set<std::string>, std::less<>>;

// The template codes of the recipe's pillars, discount and projection, each
// with its pillars' kinds; the empty code when it has a turn pillar (turn rows
// name no template).
CurveKinds curves_of(const recipes::CurveRecipe& recipe);

// The curves of every recipe of `book`, read only when some row quotes a curve
// outside `recipe`: none when the recipe names every row.
std::optional<CurveKinds> book_curves_beyond(const recipes::CurveRecipes& book, const recipes::CurveRecipe& recipe,
                                             std::span<const recipes::PillarQuote> quotes);

// Every row must be read: the first whose curve neither `recipe` (the one
// calibrated) nor `others` (the curves of the book it was filed in, when
// given) names is refused with UnquotedCurve, naming the row and `recipe`'s
// curves, and one whose kind no pillar of its curve takes (a mistyped kind)
// with UnreadQuote, naming the kinds the curve's pillars take. Rows for the
// book's other curves pass: a feed may quote every curve of a book and each
// calibration reads its own. A rate pillar's quote must be a decimal.
std::expected<void, RecipeError> require_named_curves(const recipes::CurveRecipe& recipe,
                                                      std::span<const recipes::PillarQuote> quotes,
                                                      const CurveKinds* others);

}  // namespace zadezozad::calibration::recipe
