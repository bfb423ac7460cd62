#include "calibration/recipe/quoted_curves.hpp"

#include <algorithm>
#include <variant>
#include <vector>

namespace zadezozad::calibration::recipe {

std::set<std::string> curves_of(const recipes::CurveRecipe& recipe) {
    std::set<std::string> curves;
    const auto add = [&](const recipes::RecipePillar& pillar) {
        curves.insert(pillar.curve_id);
        if (pillar.kind == "Turn") curves.insert(std::string());
    };
    for (const auto& pillar : recipe.discount) add(pillar);
    for (const auto& [index, source] : recipe.projection) {
        if (const auto* pillars = std::get_if<std::vector<recipes::RecipePillar>>(&source)) {
            for (const auto& pillar : *pillars) add(pillar);
        }
    }
    return curves;
}

std::optional<std::set<std::string>> book_curves_beyond(const recipes::CurveRecipes& book,
                                                        const recipes::CurveRecipe& recipe,
                                                        std::span<const recipes::PillarQuote> quotes) {
    const std::set<std::string> own = curves_of(recipe);
    if (std::ranges::all_of(quotes, [&](const auto& quote) { return own.contains(quote.curve_id); })) return std::nullopt;
    std::set<std::string> curves;
    for (const auto& key : book.effective_keys()) {
        if (auto filed = book.resolve(key)) curves.merge(curves_of(*filed));
    }
    return curves;
}

std::expected<void, RecipeError> require_named_curves(const recipes::CurveRecipe& recipe,
                                                      std::span<const recipes::PillarQuote> quotes,
                                                      const std::set<std::string>* others) {
    std::set<std::string> own = curves_of(recipe);
    for (std::size_t row = 0; row < quotes.size(); ++row) {
        const recipes::PillarQuote& quote = quotes[row];
        if (own.contains(quote.curve_id) || (others != nullptr && others->contains(quote.curve_id))) continue;
        own.erase(std::string());
        return std::unexpected(RecipeError::unquoted_curve(quote, row, recipe.currency, own));
    }
    return {};
}

}  // namespace zadezozad::calibration::recipe
