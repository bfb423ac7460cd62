#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "statics/recipes/builtin_recipes.hpp"
#include "statics/recipes/curve_recipes.hpp"

namespace zadezozad::recipes {
namespace {

using Key = CollateralSpec;

TEST(CollateralSpec, EqualityHashTextAndOrder) {
    const CollateralSpecHash hash;
    EXPECT_EQ(Key::cash("USD"), Key::collateralized("USD", "USD"));
    EXPECT_EQ(hash(Key::cash("USD")), hash(Key::collateralized("USD", "USD")));
    EXPECT_EQ(Key::cash("USD").to_string(), "cash(USD)");
    EXPECT_EQ(Key::collateralized("TRY", "USD").to_string(), "TRY-in-USD");
    EXPECT_EQ(Key::collateralized("TRY", "USD").debug(),
              R"(CollateralSpec { cashflow_ccy: "TRY", collateral_ccy: "USD" })");
    EXPECT_NE(Key::collateralized("USD", "EUR"), Key::collateralized("EUR", "USD"));
    EXPECT_NE(Key::cash("usd"), Key::cash("USD"));
    EXPECT_EQ(Key::cash("usd").to_string(), "cash(usd)");
    // Length-prefixed hashing keeps split points apart.
    EXPECT_NE(hash(Key::collateralized("AB", "C")), hash(Key::collateralized("A", "BC")));

    const std::string long_code(30, 'X');
    const Key heap = Key::cash(long_code);
    EXPECT_FALSE(heap.cashflow_ccy.is_inline());
    EXPECT_EQ(heap, Key::collateralized(long_code, long_code));

    std::vector<Key> keys{Key::cash("USD"), Key::collateralized("EUR", "USD"), Key::cash("EUR"),
                          Key::collateralized("USD", "EUR")};
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<Key>{Key::cash("EUR"), Key::collateralized("EUR", "USD"),
                                      Key::collateralized("USD", "EUR"), Key::cash("USD")}));
    // Bytes compare unsigned: a high byte sorts after ASCII.
    EXPECT_LT(Key::cash("Z"), Key::cash("\xC3\x84"));
}

TEST(BuiltinRecipes, TableLookupIsExactAndFresh) {
    EXPECT_FALSE(recipe_for(Key::cash("GBP")));
    EXPECT_FALSE(recipe_for(Key::collateralized("EUR", "USD")));
    EXPECT_FALSE(recipe_for(Key::cash("usd")));
    auto usd = recipe_for(Key::collateralized("USD", "USD"));
    ASSERT_TRUE(usd);
    EXPECT_EQ(usd->discount.size(), 2u);
    EXPECT_EQ(usd->projection_topology(), (std::vector<ProjectionTopologyEntry>{{"SOFR", false}}));

    auto again = recipe_for(Key::cash("USD"));
    EXPECT_EQ(*usd, *again);
    usd->discount.clear();
    EXPECT_EQ(again->discount.size(), 2u);

    const auto eur = recipe_for(Key::cash("EUR"));
    EXPECT_EQ(eur->projection_topology(),
              (std::vector<ProjectionTopologyEntry>{{"ESTR", false}, {"EUR-EURIBOR-3M", true}}));
    const auto& forward = std::get<std::vector<RecipePillar>>(eur->projection.at("EUR-EURIBOR-3M"));
    EXPECT_EQ(forward, (std::vector<RecipePillar>{RecipePillar::tenor_years("IRS", "EUR-EURIBOR-3M-IRS", 2),
                                                  RecipePillar::tenor_years("IRS", "EUR-EURIBOR-3M-IRS", 5)}));

    const auto try_usd = recipe_for(Key::collateralized("TRY", "USD"));
    ASSERT_EQ(try_usd->discount.size(), 3u);
    EXPECT_EQ(try_usd->discount[2].debug(),
              R"(RecipePillar { kind: "FixedFloatXccy", curve_id: "TRY-USD-CCS", locator: Tenor(Period { multiplier: 3, unit: Year }), whole_strip: false, window_end: None })");
    EXPECT_TRUE(recipe_for(Key::collateralized("USD", "EUR"))->projection.empty());
    EXPECT_EQ(collaterals(), (std::vector<Key>{Key::cash("USD"), Key::cash("EUR"), Key::collateralized("USD", "EUR"),
                                              Key::collateralized("TRY", "USD")}));
}

TEST(CurveRecipe, BuildersKeepTelescopingIndicesPillarFree) {
    auto recipe = CurveRecipe::for_currency("GBP")
                      .with_telescoping_projection("SONIA")
                      .with_projection_pillar("SONIA", "OIS", "GBP-SONIA-OIS", 2)
                      .with_projection_pillar("GBP-LIBOR-6M", "IRS", "X", 2)
                      .with_telescoping_projection("GBP-LIBOR-6M");
    EXPECT_EQ(recipe.projection_topology(),
              (std::vector<ProjectionTopologyEntry>{{"GBP-LIBOR-6M", false}, {"SONIA", false}}));
    EXPECT_TRUE(CurveRecipe::for_currency("GBP").projection_topology().empty());
    EXPECT_EQ(recipe.debug(),
              R"(CurveRecipe { currency: "GBP", discount: [], projection: {"GBP-LIBOR-6M": Discount, "SONIA": Discount}, triangulated: None })");
}

CurveRecipe plain(std::string currency) {
    return CurveRecipe::for_currency(std::move(currency)).with_discount_pillar("FxSwap", "T", 2);
}

CurveRecipe via(std::string currency, std::string hub) {
    auto recipe = CurveRecipe::for_currency(std::move(currency));
    recipe.triangulated = std::move(hub);
    return recipe;
}

std::string refusal(CurveRecipes& set, const Key& key, CurveRecipe recipe) {
    auto result = set.insert(key, std::move(recipe));
    return result ? std::string("accepted") : result.error().display();
}

TEST(CurveRecipes, NewSetResolvesBuiltinsAndOverlaysThem) {
    CurveRecipes set;
    EXPECT_EQ(set.effective_keys(), (std::vector<Key>{Key::cash("EUR"), Key::collateralized("TRY", "USD"),
                                                     Key::collateralized("USD", "EUR"), Key::cash("USD")}));
    EXPECT_FALSE(set.resolve(Key::cash("GBP")));
    ASSERT_TRUE(set.insert(Key::cash("USD"), CurveRecipe::for_currency("USD")));
    EXPECT_TRUE(set.resolve(Key::cash("USD"))->discount.empty());
    EXPECT_EQ(set.effective_keys().size(), 4u);
    ASSERT_TRUE(set.insert(Key::cash("AUD"), CurveRecipe::for_currency("AUD")));
    EXPECT_EQ(set.effective_keys().front(), Key::cash("AUD"));
}

TEST(CurveRecipes, CrossKeyRefusalsWithTheirTexts) {
    CurveRecipes set;
    const Key gbp_usd = Key::collateralized("GBP", "USD");
    auto projected = plain("GBP").with_telescoping_projection("SONIA").with_telescoping_projection("FEDFUNDS");
    EXPECT_EQ(refusal(set, gbp_usd, projected),
              "cross-collateral recipe GBP-in-USD must be projection-free, but declares projection index "
              "\"FEDFUNDS\": an index projects off its own-currency curves \u2014 only discounting varies by "
              "collateral. Move the projection to the GBP-own recipe.");
    EXPECT_EQ(refusal(set, gbp_usd, plain("GBP").with_discount_pillar("Turn", "T", 1)),
              "cross-collateral recipe GBP-in-USD must carry no step pillars, but declares a \"Turn\" pillar: "
              "meeting/turn steps shape the GBP-own short end \u2014 only discounting varies by collateral. Move the "
              "step pillars to the GBP-own recipe.");
    EXPECT_EQ(refusal(set, gbp_usd, plain("GBP").with_discount_pillar("turn", "T", 1).with_discount_pillar("meetingOIS", "T", 1)),
              "accepted");
    // Own keys take step pillars and projections freely.
    EXPECT_EQ(refusal(set, Key::cash("GBP"), plain("GBP").with_discount_pillar("MeetingOis", "T", 1).with_telescoping_projection("SONIA")),
              "accepted");
    EXPECT_EQ(set.overlay().size(), 2u);
}

TEST(CurveRecipes, SharedIndexNameIsRefusedWithItsCodes) {
    CurveRecipes set;
    const auto refused = set.insert(Key::cash("EUR"), CurveRecipe::for_currency("EUR")
                                                           .with_telescoping_projection("ESTR")
                                                           .with_projection_pillar("EURIBOR", "IRS", "X", 2));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "recipe cash(EUR): index name \"EURIBOR\" is shared by several indices; name one by its code: "
              "EUR-EURIBOR-3M, EUR-EURIBOR-1M, EUR-EURIBOR-6M");
    EXPECT_FALSE(set.resolve(Key::cash("EUR"))->projection.contains("EURIBOR"));
    // Two texts of one index would pin one curve twice.
    const auto twice = set.insert(Key::cash("USD"), CurveRecipe::for_currency("USD")
                                                        .with_telescoping_projection("SOFR")
                                                        .with_telescoping_projection("USD-SOFR"));
    EXPECT_EQ(twice.error().display(),
              "recipe cash(USD): projection entries \"SOFR\" and \"USD-SOFR\" name one index (SOFR); keep one of them");
    // Codes and unique names are accepted as written, and keep the fixing
    // keys they resolved to when filed, in the recipe's order; a built-in
    // recipe's are resolved when asked, and a key without one has none.
    EXPECT_TRUE(set.insert(Key::cash("EUR"), CurveRecipe::for_currency("EUR")
                                                 .with_telescoping_projection("EUR-ESTR")
                                                 .with_projection_pillar("EUR-EURIBOR-6M", "IRS", "X", 2)));
    EXPECT_EQ(set.projection_keys(Key::cash("EUR")).value(), (std::vector<std::string>{"ESTR", "EUR-EURIBOR-6M"}));
    ASSERT_TRUE(set.insert(Key::cash("USD"), CurveRecipe::for_currency("USD").with_telescoping_projection("sofr")));
    EXPECT_EQ(set.projection_keys(Key::cash("USD")).value(), std::vector<std::string>{"SOFR"});
    const auto builtin = recipe_for(Key::cash("EUR"));
    ASSERT_TRUE(builtin);
    EXPECT_EQ(CurveRecipes().projection_keys(Key::cash("EUR")).value().size(), builtin->projection.size());
    EXPECT_TRUE(set.projection_keys(Key::cash("GBP")).value().empty());
}

TEST(CurveRecipes, TelescopedOvernightIndicesComeFromTheFiledKeys) {
    const auto names = [](const CurveRecipes& set, const char* currency) {
        std::vector<std::string> out;
        for (const auto& index : set.telescoped_overnight(Key::cash(currency))) out.push_back(index.fixing_key);
        return out;
    };
    CurveRecipes set;
    // A term entry, an entry with pillars and a key without recipe name none.
    ASSERT_TRUE(set.insert(Key::cash("EUR"), CurveRecipe::for_currency("EUR")
                                                 .with_telescoping_projection("EUR-EURIBOR-3M")
                                                 .with_projection_pillar("EUR-ESTR", "OIS", "X", 2)));
    EXPECT_TRUE(names(set, "EUR").empty());
    EXPECT_TRUE(names(set, "XAU").empty());
    ASSERT_TRUE(set.insert(Key::cash("USD"), CurveRecipe::for_currency("USD")
                                                 .with_telescoping_projection("sofr")
                                                 .with_telescoping_projection("USD-EFFR")));
    EXPECT_EQ(names(set, "USD"), (std::vector<std::string>{"EFFR", "SOFR"}));
    ASSERT_TRUE(set.insert(Key::cash("USD"), CurveRecipe::for_currency("USD").with_telescoping_projection("USD-SOFR")));
    EXPECT_EQ(names(set, "USD"), std::vector<std::string>{"SOFR"});
}

TEST(CurveRecipes, TriangulationRefusals) {
    CurveRecipes set;
    const Key gbp_usd = Key::collateralized("GBP", "USD");
    auto own = via("USD", "EUR").with_discount_pillar("OIS", "X", 2);
    EXPECT_EQ(refusal(set, Key::cash("USD"), own),
              "triangulated discounts are cross-collateral only, but cash(USD) is an own-currency key: an own curve is "
              "bootstrapped from its own quotes");
    for (const char* hub : {"USD", "GBP"}) {
        EXPECT_EQ(refusal(set, gbp_usd, via("GBP", hub)),
                  fmt::format("triangulated recipe GBP-in-USD declares via=\"{}\", which degenerates the triangle: use "
                              "the direct cross routes (FX-swap / FixedFloatXccy) for a directly-quoted pair",
                              hub));
    }
    EXPECT_EQ(refusal(set, gbp_usd, via("GBP", "EUR").with_discount_pillar("FxSwap", "X", 2)),
              "triangulated recipe GBP-in-USD must carry no pillars, but declares a \"FxSwap\" pillar: a triangulated "
              "discount is derived, not bootstrapped");
    EXPECT_EQ(refusal(set, gbp_usd, via("GBP", "EUR")),
              "triangulated recipe GBP-in-USD needs source key GBP-in-EUR, which this book does not resolve: insert a "
              "recipe for GBP-in-EUR first");
    EXPECT_TRUE(set.overlay().empty());

    ASSERT_TRUE(set.insert(Key::collateralized("GBP", "EUR"), plain("GBP")));
    EXPECT_EQ(refusal(set, gbp_usd, via("GBP", "EUR")), "accepted");
}

TEST(CurveRecipes, ChainsAreRefusedFromEitherEnd) {
    CurveRecipes set;
    ASSERT_TRUE(set.insert(Key::collateralized("GBP", "EUR"), plain("GBP")));
    ASSERT_TRUE(set.insert(Key::collateralized("GBP", "USD"), via("GBP", "EUR")));
    ASSERT_TRUE(set.insert(Key::collateralized("GBP", "CHF"), plain("GBP")));
    ASSERT_TRUE(set.insert(Key::cash("CHF"), plain("CHF")));
    ASSERT_TRUE(set.insert(Key::collateralized("EUR", "CHF"), plain("EUR")));
    ASSERT_TRUE(set.insert(Key::collateralized("USD", "CHF"), plain("USD")));

    // The new triangle's source is itself triangulated.
    EXPECT_EQ(refusal(set, Key::collateralized("EUR", "GBP"), via("EUR", "USD")),
              "triangulated recipe EUR-in-GBP needs source key cash(GBP), which this book does not resolve: insert a "
              "recipe for cash(GBP) first");
    ASSERT_TRUE(set.insert(Key::cash("GBP"), plain("GBP")));
    ASSERT_TRUE(set.insert(Key::collateralized("EUR", "USD"), plain("EUR")));
    EXPECT_EQ(refusal(set, Key::collateralized("EUR", "GBP"), via("EUR", "USD")),
              "triangulated recipe EUR-in-GBP references source GBP-in-USD, which is itself triangulated: chains are "
              "not supported (one hop only) \u2014 point both at quote-calibrated keys");

    // The other end: GBP-in-EUR feeds the GBP-in-USD triangle, so it may not
    // become triangulated itself.
    EXPECT_EQ(refusal(set, Key::collateralized("GBP", "EUR"), via("GBP", "CHF")),
              "triangulated recipe GBP-in-USD references source GBP-in-EUR, which is itself triangulated: chains are "
              "not supported (one hop only) \u2014 point both at quote-calibrated keys");
    EXPECT_FALSE(set.resolve(Key::collateralized("GBP", "EUR"))->triangulated);
    // A triangulated key may be re-filed with another hub.
    EXPECT_EQ(refusal(set, Key::collateralized("GBP", "USD"), via("GBP", "CHF")), "accepted");
}

TEST(CurveRecipes, ClosingHubs) {
    CurveRecipes set;
    EXPECT_TRUE(set.closing_hubs(Key::cash("USD")).empty());
    EXPECT_TRUE(set.closing_hubs(Key::collateralized("TRY", "EUR")).empty());
    ASSERT_TRUE(set.insert(Key::collateralized("EUR", "USD"), plain("EUR")));
    EXPECT_EQ(set.closing_hubs(Key::collateralized("TRY", "EUR")), std::vector<std::string>{"USD"});
}

TEST(CurveRecipes, AmbiguousHubText) {
    const TriangulatedRecipeError error{
        TriangulatedRecipeError::AmbiguousHub{Key::collateralized("TRY", "EUR"), {"GBP", "USD"}}};
    EXPECT_EQ(error.display(),
              "auto-triangulation for TRY-in-EUR is ambiguous: hubs [\"GBP\", \"USD\"] all close the triangle, and they "
              "are different basis markets \u2014 disambiguate with an explicit triangulated_discount(via=...) entry for "
              "TRY-in-EUR");
}

}  // namespace
}  // namespace zadezozad::recipes
