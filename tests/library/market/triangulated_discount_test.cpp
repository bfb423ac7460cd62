#include <gtest/gtest.h>

#include "../instruments/fx/fx_test_support.hpp"
#include "../designed_text.hpp"

namespace zadezozad::market {
namespace {

using instruments::testing::FxMarketInputs;
using instruments::testing::sloped;
using instruments::testing::ymd;
using recipes::CollateralSpec;
using recipes::CurveRecipe;
using recipes::CurveRecipes;

const Date kToday = ymd(2026, 1, 9);
CollateralSpec try_in_eur() { return CollateralSpec::collateralized("TRY", "EUR"); }

CurveRecipe quoted(std::string currency) {
    return CurveRecipe::for_currency(std::move(currency)).with_discount_pillar("FxSwap", "T", 2);
}

// cash(EUR), TRY-in-USD and EUR-in-USD pinned: TRY-in-EUR closes through USD.
FxMarketInputs sources(std::shared_ptr<CurveRecipes> book) {
    FxMarketInputs in{kToday,
                      {{CollateralSpec::cash("EUR"), sloped(kToday, 0.021, 0.004)},
                       {CollateralSpec::collateralized("TRY", "USD"), sloped(kToday, 0.31, -0.08)},
                       {CollateralSpec::collateralized("EUR", "USD"), sloped(kToday, 0.019, 0.003)}},
                      {}};
    in.recipes = std::move(book);
    return in;
}

std::shared_ptr<CurveRecipes> book(bool auto_triangulate) {
    auto set = std::make_shared<CurveRecipes>(auto_triangulate);
    EXPECT_TRUE(set->insert(CollateralSpec::collateralized("EUR", "USD"), quoted("EUR")));
    return set;
}

double df(const MarketContext& ctx, const CollateralSpec& key, Date d) {
    return ctx.resolve_discount(key).value()->discount(d).value();
}

TEST(TriangulatedDiscount, OneClosingHubDerivesTheRatioOfItsSources) {
    const auto off = sources(book(false)).context().resolve_discount(try_in_eur());
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().kind, PricingError::Kind::MissingDiscount);
    const auto ctx = sources(book(true)).context();
    ASSERT_TRUE(ctx.resolve_discount(try_in_eur())) << ctx.resolve_discount(try_in_eur()).error().display();
    for (Date d : {kToday, ymd(2026, 7, 13), ymd(2031, 3, 3)}) {
        const double expected = df(ctx, CollateralSpec::cash("EUR"), d) *
                                df(ctx, CollateralSpec::collateralized("TRY", "USD"), d) /
                                df(ctx, CollateralSpec::collateralized("EUR", "USD"), d);
        EXPECT_NEAR(df(ctx, try_in_eur(), d), expected, 1e-15);
    }
    // A pinned key always wins.
    auto pinned = ctx;
    const curves::SharedCurve eur = pinned.discount.at(CollateralSpec::cash("EUR"));
    pinned.discount[try_in_eur()] = eur;
    EXPECT_EQ(df(pinned, try_in_eur(), ymd(2030, 1, 9)), df(ctx, CollateralSpec::cash("EUR"), ymd(2030, 1, 9)));
    // A missing source is named.
    auto partial = ctx;
    partial.discount.erase(CollateralSpec::collateralized("TRY", "USD"));
    EXPECT_TRUE(testing_support::shows_designed_text(partial.resolve_discount(try_in_eur()).error().display(),
                                                    "no discount curve pinned for collateral TRY-in-USD"));
}

TEST(TriangulatedDiscount, ExplicitRecipeAndAmbiguousHubs) {
    auto explicit_book = book(false);
    auto recipe = CurveRecipe::for_currency("TRY");
    recipe.triangulated = "USD";
    ASSERT_TRUE(explicit_book->insert(try_in_eur(), recipe));
    EXPECT_TRUE(sources(explicit_book).context().resolve_discount(try_in_eur()));

    auto two_hubs = book(true);
    ASSERT_TRUE(two_hubs->insert(CollateralSpec::collateralized("EUR", "GBP"), quoted("EUR")));
    ASSERT_TRUE(two_hubs->insert(CollateralSpec::collateralized("TRY", "GBP"), quoted("TRY")));
    EXPECT_EQ(sources(two_hubs).context().resolve_discount(try_in_eur()).error().display(),
              "auto-triangulation for TRY-in-EUR is ambiguous: hubs [\"GBP\", \"USD\"] all close the triangle, and they "
              "are different basis markets \u2014 disambiguate with an explicit triangulated_discount(via=...) entry "
              "for TRY-in-EUR");
}

TEST(TriangulatedDiscount, RiskLandsOnTheSourcePillars) {
    expect_risk_matches_bumps(sources(book(true)), [](const MarketContext& ctx) {
        return ctx.resolve_discount(try_in_eur()).value()->discount(ymd(2029, 6, 1));
    });
}

}  // namespace
}  // namespace zadezozad::market
