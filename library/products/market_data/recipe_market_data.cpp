#include "products/market_data/recipe_market_data.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

using recipes::CollateralSpec;
using recipes::RecipePillar;

bool all_of_kind(const std::vector<RecipePillar>& pillars, std::string_view kind) {
    return std::all_of(pillars.begin(), pillars.end(), [&](const RecipePillar& p) { return p.kind == kind; });
}

bool any_of_kind(const std::vector<RecipePillar>& pillars, std::initializer_list<std::string_view> kinds) {
    return std::any_of(pillars.begin(), pillars.end(), [&](const RecipePillar& p) {
        return std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end();
    });
}

std::unexpected<RequestError> cannot_derive(const recipes::CurveRecipe& recipe, std::string reason) {
    return std::unexpected(RequestError{RequestError::Kind::CannotDerive, recipe.currency, std::move(reason)});
}

std::expected<recipes::CurveRecipe, RequestError> resolved(const CollateralSpec& key,
                                                           const recipes::CurveRecipes& book) {
    auto recipe = book.resolve(key);
    if (!recipe) return std::unexpected(RequestError{RequestError::Kind::NoRecipe, key.to_string(), {}});
    return std::move(*recipe);
}

// A fixed-float cross-currency discount is quoted against the other leg's
// currency, whose own discount it reads.
std::expected<void, RequestError> push_fixed_float(MarketDataRequest& request, const recipes::CurveRecipe& recipe,
                                                   const recipes::CurveRecipes& book) {
    const std::string& code = recipe.discount.front().curve_id;
    auto found = templates::registry::lookup(code);
    const auto* tpl = found && *found ? std::get_if<templates::XccySwapTemplate>(&**found) : nullptr;
    if (!tpl) return cannot_derive(recipe, fmt::format("FixedFloatXccy pillar {} is not a cross-currency-swap template", code));
    const std::string* collateral = nullptr;
    if (tpl->first_leg.currency == recipe.currency) collateral = &tpl->second_leg.currency;
    else if (tpl->second_leg.currency == recipe.currency) collateral = &tpl->first_leg.currency;
    if (!collateral) {
        return cannot_derive(recipe, fmt::format("FixedFloatXccy pillar {} legs ({}/{}) do not include the recipe "
                                                 "currency {}",
                                                 code, tpl->first_leg.currency, tpl->second_leg.currency,
                                                 recipe.currency));
    }
    auto funding = resolved(CollateralSpec::cash(*collateral), book);
    if (!funding) return std::unexpected(funding.error());
    push_discount_pillars(request, funding->discount, *collateral, *collateral);
    push_discount_pillars(request, recipe.discount, recipe.currency, *collateral);
    request.push_fx({recipe.currency, *collateral});
    return {};
}

}  // namespace

std::expected<MarketDataRequest, RequestError> recipe_market_data(const recipes::CurveRecipe& recipe,
                                                                  const recipes::CurveRecipes& book) {
    MarketDataRequest request;
    if (recipe.triangulated) return request;
    const auto& discount = recipe.discount;
    if (discount.empty()) return cannot_derive(recipe, "empty discount — nothing to build");
    if (all_of_kind(discount, "FixedFloatXccy")) {
        if (auto pushed = push_fixed_float(request, recipe, book); !pushed) return std::unexpected(pushed.error());
    } else if (all_of_kind(discount, "FxForward") || !any_of_kind(discount, {"Xccy", "FxSwap", "FxForward"})) {
        if (auto pushed = push_own_discount(request, discount, recipe.currency, book); !pushed) {
            return std::unexpected(pushed.error());
        }
    } else {
        return cannot_derive(recipe, "discount is a partial FX/bootstrapped mix or a cross-collateral basis recipe — "
                                     "not derivable on its own");
    }
    for (const auto& [index, source] : recipe.projection) {
        if (const auto* own = std::get_if<std::vector<RecipePillar>>(&source)) {
            push_discount_pillars(request, *own, recipe.currency, recipe.currency);
        }
    }
    return request;
}

}  // namespace zadezozad::products
