#include "statics/recipes/builtin_recipes.hpp"

#include <array>
#include <string_view>

namespace zadezozad::recipes {

namespace {

CurveRecipe usd_recipe() {
    return CurveRecipe::for_currency("USD")
        .with_discount_pillar("OIS", "USD-SOFR-OIS", 2)
        .with_discount_pillar("OIS", "USD-SOFR-OIS", 5)
        .with_telescoping_projection("SOFR");
}

// EURIBOR 1M, 3M and 6M share one name, so the forward entry is keyed by the
// 3M index's fixing key: a name would not say which curve it builds.
CurveRecipe eur_recipe() {
    return CurveRecipe::for_currency("EUR")
        .with_discount_pillar("OIS", "EUR-ESTR-OIS", 2)
        .with_discount_pillar("OIS", "EUR-ESTR-OIS", 5)
        .with_telescoping_projection("ESTR")
        .with_projection_pillar("EUR-EURIBOR-3M", "IRS", "EUR-EURIBOR-3M-IRS", 2)
        .with_projection_pillar("EUR-EURIBOR-3M", "IRS", "EUR-EURIBOR-3M-IRS", 5);
}

CurveRecipe usd_in_eur_recipe() {
    return CurveRecipe::for_currency("USD")
        .with_discount_pillar("FxSwap", "USD-EUR-FXSWAP", 2)
        .with_discount_pillar("FxSwap", "USD-EUR-FXSWAP", 5)
        .with_discount_pillar("Xccy", "EUR-USD-ESTR-SOFR-BASIS", 10);
}

CurveRecipe try_in_usd_recipe() {
    return CurveRecipe::for_currency("TRY")
        .with_discount_pillar("FixedFloatXccy", "TRY-USD-CCS", 1)
        .with_discount_pillar("FixedFloatXccy", "TRY-USD-CCS", 2)
        .with_discount_pillar("FixedFloatXccy", "TRY-USD-CCS", 3);
}

struct BuiltinRow {
    std::string_view cashflow;
    std::string_view collateral;
    CurveRecipe (*build)();
};

constexpr std::array<BuiltinRow, 4> kBuiltins{{
    {"USD", "USD", usd_recipe},
    {"EUR", "EUR", eur_recipe},
    {"USD", "EUR", usd_in_eur_recipe},
    {"TRY", "USD", try_in_usd_recipe},
}};

}  // namespace

std::optional<CurveRecipe> recipe_for(const CollateralSpec& key) {
    for (const BuiltinRow& row : kBuiltins) {
        if (key.cashflow_ccy.view() == row.cashflow && key.collateral_ccy.view() == row.collateral) {
            return row.build();
        }
    }
    return std::nullopt;
}

std::vector<CollateralSpec> collaterals() {
    std::vector<CollateralSpec> keys;
    keys.reserve(kBuiltins.size());
    for (const BuiltinRow& row : kBuiltins) keys.push_back(CollateralSpec::collateralized(row.cashflow, row.collateral));
    return keys;
}

}  // namespace zadezozad::recipes
