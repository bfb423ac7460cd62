#include <gtest/gtest.h>

#include <vector>

#include "curves/recipe/recipe_calibration.hpp"
#include "curves/recipe/recipe_lowering.hpp"

namespace zadezozad::curves::recipe {
namespace {

using recipes::PillarLocator;
using recipes::PillarQuote;
using recipes::RecipePillar;
using time::Period;
using time::PeriodEnum;

const Date kReference = *Date::from_ymd(2026, 3, 16);

RecipePillar pillar(std::string kind, std::string code, PillarLocator at) {
    return RecipePillar{std::move(kind), std::move(code), at, false, std::nullopt};
}

TEST(QuoteMatches, TypeCurveAndLocatorInNormalForm) {
    const PillarLocator one_year = Period(1, PeriodEnum::Year);
    const PillarLocator twelve_months = Period(12, PeriodEnum::Month);
    const PillarLocator date = *Date::from_ymd(2027, 3, 16);
    struct Case {
        PillarQuote quote;
        RecipePillar pillar;
        bool matches;
    };
    const std::vector<Case> cases{
        {{"OIS", "USD-SOFR-OIS", twelve_months, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), true},
        {{"OIS", "USD-SOFR-OIS", date, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), false},
        {{"OIS", "USD-SOFR-OIS", date, 0.04}, pillar("OIS", "USD-SOFR-OIS", date), true},
        {{"IRS", "USD-SOFR-OIS", one_year, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), false},
        {{"OIS", "EUR-ESTR-OIS", one_year, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), false},
        {{"Turn", "", date, 0.05}, pillar("Turn", "USD-SOFR-MeetingOIS", date), true},
        {{"OIS", "", one_year, 0.04}, pillar("OIS", "USD-SOFR-OIS", one_year), false},
        {{"OIS", "USD-SOFR-OIS", Period(0, PeriodEnum::Month), 0.04},
         pillar("OIS", "USD-SOFR-OIS", Period(0, PeriodEnum::Year)), true},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_matches(c.quote, c.pillar), c.matches) << c.pillar.debug();
}

TEST(BootstrapRecipe, RefusalsComeInTheirOrder) {
    recipes::CurveRecipe recipe = recipes::CurveRecipe::for_currency("TRY");
    // An FX-forward pillar is refused before anything else is looked at.
    recipe.discount.push_back(pillar("Bogus", "NOPE", Period(1, PeriodEnum::Year)));
    recipe.discount.push_back(pillar("FxForward", "USDTRY", Period(1, PeriodEnum::Year)));
    auto fx = bootstrap_recipe_inner(recipe, kReference, {}, Interpolation::LogLinear, nullptr, nullptr, false);
    ASSERT_FALSE(fx);
    EXPECT_EQ(fx.error().kind, RecipeError::Kind::FxForwardPillar);

    recipes::CurveRecipe step = recipes::CurveRecipe::for_currency("USD");
    step.discount.push_back(pillar("Turn", "USD-SOFR-MeetingOIS", Period(1, PeriodEnum::Month)));
    auto interp = bootstrap_recipe_inner(step, kReference, {}, Interpolation::LinearZero, nullptr, nullptr, false);
    ASSERT_FALSE(interp);
    EXPECT_EQ(interp.error().text,
              "curve USD carries meeting/turn step pillars, which require LogLinear interpolation (piecewise-constant "
              "forward between knots)");
    auto window = bootstrap_recipe_inner(step, kReference, {}, Interpolation::LogLinear, nullptr, nullptr, false);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().text,
              "step pillar Turn USD-SOFR-MeetingOIS has no [start, end] window (author it through the windowed "
              "builder, not a tenor locator)");

    recipes::CurveRecipe cross = recipes::CurveRecipe::for_currency("USD");
    cross.discount.push_back(pillar("FxSwap", "USD-EUR-FXSWAP", Period(1, PeriodEnum::Year)));
    const std::vector<PillarQuote> quotes{{"FxSwap", "USD-EUR-FXSWAP", Period(1, PeriodEnum::Year), 0.9}};
    auto peers = bootstrap_recipe_inner(cross, kReference, quotes, Interpolation::LogLinear, nullptr, nullptr, false);
    ASSERT_FALSE(peers);
    EXPECT_EQ(peers.error().text,
              "cross-collateral pillar USD-EUR-FXSWAP needs foreign + collateral peer curves and an FX spot");

    recipes::CurveRecipe wrong = recipes::CurveRecipe::for_currency("USD");
    wrong.discount.push_back(pillar("OIS", "EUR-EURIBOR-6M-IRS", Period(1, PeriodEnum::Year)));
    const std::vector<PillarQuote> irs{{"OIS", "EUR-EURIBOR-6M-IRS", Period(1, PeriodEnum::Year), 0.02}};
    auto kind = bootstrap_recipe_inner(wrong, kReference, irs, Interpolation::LogLinear, nullptr, nullptr, false);
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error().text,
              "pillar kind OIS for EUR-EURIBOR-6M-IRS does not match the template group (a different template group)");
}

}  // namespace
}  // namespace zadezozad::curves::recipe
