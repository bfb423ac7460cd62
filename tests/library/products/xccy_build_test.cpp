#include <gtest/gtest.h>

#include "../instruments/rates/rate_test_support.hpp"
#include "analytics/positions.hpp"
#include "products/product_builder.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"
#include "../designed_text.hpp"

namespace zadezozad::products {
namespace {

using namespace instruments::testing;
using instruments::CrossCurrencySwap;
using instruments::SpreadLeg;

const Date kToday = day("2026-01-09");
constexpr auto EUR = time::Currency::of("EUR");
constexpr auto USD = time::Currency::of("USD");

market::MarketContext with_spot(double spot) {
    market::MarketContext ctx(kToday);
    ctx.fx.add(fx::ExchangeRate::create(EUR, USD, spot).value());
    return ctx;
}

ProductBuilder builder(std::string_view code, std::string_view tenor) {
    ProductBuilder b(templates::registry::lookup(code).value().value(), into_start_tenor(tenor)->second);
    b.notional = 1e7;
    return b;
}

std::string key(std::string_view index) { return indices::registry::unambiguous_fixing_key(index).value(); }

TEST(XccyBuild, MarkToMarketBasisSwapFromItsTemplate) {
    auto b = builder("EUR-USD-ESTR-SOFR-BASIS", "5Y");
    b.fixed_rate = -0.0012;
    const AnyInstrument built = std::move(b).build_in(with_spot(1.0875)).value();
    const auto* swap = built.as<CrossCurrencySwap>();
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(built.currency(), "EUR");
    EXPECT_EQ(swap->pay_schedule().front(), day("2026-01-13"));
    EXPECT_EQ(built.maturity_date(), day("2031-01-13"));
    EXPECT_EQ(built.float_schedule().size(), 21u);
    const auto& pay = std::get<cashflows::FloatingRateLeg>(swap->pay_leg());
    const auto& recv = std::get<cashflows::FloatingRateLeg>(swap->recv_leg());
    EXPECT_EQ(pay.notionals().front().value(), 1e7);
    EXPECT_DOUBLE_EQ(recv.notionals().front().value(), 1e7 * 1.0875);
    // The quote is the spread of the EUR leg; the USD leg resets on the EURUSD index.
    EXPECT_EQ(pay.spreads().front().value(), -0.0012);
    EXPECT_EQ(recv.spreads().front().value(), 0.0);
    EXPECT_EQ(swap->spread_leg(), SpreadLeg::Pay);
    EXPECT_TRUE(swap->mtm_resetting());
    EXPECT_EQ(swap->variable_leg(), SpreadLeg::Receive);
    ASSERT_TRUE(swap->fx_index());
    EXPECT_EQ(swap->fx_index()->name, "FX-EURUSD");
    EXPECT_TRUE(swap->fx_index()->mtm_reset.has_value());
    EXPECT_EQ(swap->collateral(), "USD");
    EXPECT_EQ(swap->pay_index(), key("EUR-ESTR"));
    EXPECT_EQ(swap->recv_index(), key("USD-SOFR"));
}

TEST(XccyBuild, FixedLegsIndicesAndRefusals) {
    market::MarketContext ctx(kToday);
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("USD"), time::Currency::of("TRY"), 43.0).value());
    const AnyInstrument ccs = builder("TRY-USD-CCS", "2Y").build_in(ctx).value();
    const auto* swap = ccs.as<CrossCurrencySwap>();
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(std::get<cashflows::FixedRateLeg>(swap->pay_leg()).rates().front().value(), 0.0);
    EXPECT_FALSE(swap->pay_index());
    EXPECT_EQ(swap->recv_index(), key("USD-SOFR"));
    EXPECT_FALSE(swap->mtm_resetting());

    const auto czk = builder("CZK-EUR-PRIBOR-EURIBOR-BASIS", "3Y").build_in(with_spot(1.0));
    EXPECT_EQ(czk.error().display(), "no FX spot for cross-currency build: CZK/EUR");
    market::MarketContext czk_ctx(kToday);
    czk_ctx.fx.add(fx::ExchangeRate::create(EUR, time::Currency::of("CZK"), 25.0).value());
    const AnyInstrument basis = builder("CZK-EUR-PRIBOR-EURIBOR-BASIS", "3Y").build_in(czk_ctx).value();
    EXPECT_EQ(basis.as<CrossCurrencySwap>()->pay_index(), key("CZK-PRIBOR-3M"));
    EXPECT_EQ(basis.as<CrossCurrencySwap>()->recv_index(), key("EUR-EURIBOR-3M"));
    // The CZK leg does not reset: the EUR one does, under the EUR-CZK index.
    EXPECT_EQ(basis.as<CrossCurrencySwap>()->variable_leg(), SpreadLeg::Receive);
}

TEST(XccyBuild, AStruckRateSizesTheSecondLegInEitherOrientationWhateverTheSpot) {
    constexpr auto TRY = time::Currency::of("TRY");
    // The context's spot is not the struck rate, and is not read.
    market::MarketContext ctx(kToday);
    ctx.fx.add(fx::ExchangeRate::create(USD, TRY, 43.0).value());
    for (const auto& struck : {fx::ExchangeRate::create(TRY, USD, 1.0 / 32.0).value(),
                               fx::ExchangeRate::create(USD, TRY, 32.0).value()}) {
        auto b = builder("TRY-USD-CCS", "2Y");
        b.fx_rate = struck;
        const auto built = std::move(b).build_in(market::MarketContext(kToday));
        ASSERT_TRUE(built) << built.error().display();
        const AnyInstrument& ccs = *built;
        const auto* swap = ccs.as<CrossCurrencySwap>();
        EXPECT_DOUBLE_EQ(std::get<cashflows::FloatingRateLeg>(swap->recv_leg()).notionals().front().value(), 1e7 / 32.0);
        EXPECT_DOUBLE_EQ(swap->fx_spot(), 1.0 / 32.0);
        auto in_ctx = builder("TRY-USD-CCS", "2Y");
        in_ctx.fx_rate = struck;
        EXPECT_EQ(std::get<cashflows::FloatingRateLeg>(std::move(in_ctx).build_in(ctx)->as<CrossCurrencySwap>()->recv_leg())
                      .notionals()
                      .front()
                      .value(),
                  std::get<cashflows::FloatingRateLeg>(swap->recv_leg()).notionals().front().value());
    }
    struct Refused {
        fx::ExchangeRate rate;
        std::string_view text;
    };
    for (const auto& [rate, text] : {
             Refused{fx::ExchangeRate::create(EUR, USD, 1.1).value(),
                     "invalid build: with_fx_rate takes a rate between the swap's currencies TRY and USD, got EUR/USD"},
             // Past the rate's own check, which a rate built field by field skips.
             Refused{fx::ExchangeRate{USD, TRY, ActiveReal(-32.0)},
                     "invalid build: with_fx_rate requires a positive finite USD/TRY rate, got -32.0"},
             // A rate far off the pair's level sizes a notional no valuation can carry.
             Refused{fx::ExchangeRate::create(TRY, USD, 1e301).value(),
                     "invalid build: the USD leg's notional sized at 1e+301 USD per TRY must be a finite number of "
                     "magnitude at most 1e18, got 1e+308"},
         }) {
        auto b = builder("TRY-USD-CCS", "2Y");
        b.fx_rate = rate;
        EXPECT_EQ(std::move(b).build_in(ctx).error().display(), text);
    }
    // A mark-to-market swap sizes each period at its reset: no struck rate is a term of it.
    auto mtm = builder("EUR-USD-ESTR-SOFR-BASIS", "2Y");
    mtm.fx_rate = fx::ExchangeRate::create(EUR, USD, 1.1).value();
    EXPECT_EQ(std::move(mtm).build_in(with_spot(1.1)).error().display(),
              "invalid build: with_fx_rate requires a constant-notional cross-currency template (a mark-to-market "
              "swap sizes each period at its reset's fixing); EUR-USD-ESTR-SOFR-BASIS is an xccy template");
}

TEST(XccyBuild, TradesRebuildAgainstThePricingContext) {
    auto product = std::make_shared<const ProductBuilder>(builder("EUR-USD-ESTR-SOFR-BASIS", "2Y"));
    const auto trade = analytics::Trade::create("X1", "", kToday, instruments::SwapSide::Payer, 1e7, product).value();
    auto ctx = with_spot(1.0875);
    const auto first = trade.resolve(ctx).value();
    auto moved = with_spot(1.2);
    const auto second = trade.resolve(moved).value();
    EXPECT_NE(first.get(), second.get());
    EXPECT_DOUBLE_EQ(std::get<cashflows::FloatingRateLeg>(second->as<CrossCurrencySwap>()->recv_leg())
                         .notionals()
                         .front()
                         .value(),
                     1.2e7);
    // Without curves the swap's own pricing reports the missing one.
    EXPECT_TRUE(testing_support::shows_designed_text(
        trade.priced(ctx).error().display(), "trade pricing failed: no discount curve pinned for collateral EUR-in-USD"));
}

}  // namespace
}  // namespace zadezozad::products

namespace zadezozad::products {
namespace {

TEST(XccyBuild, MarketDataNeedsOfBothLegsAndTheResets) {
    // Booked in October, requested in January: one reset and the first
    // overnight observations are past.
    auto b = builder("EUR-USD-ESTR-SOFR-BASIS", "2Y");
    b.effective_date = day("2025-10-14");
    auto ctx = with_spot(1.16);
    const AnyInstrument built = std::move(b).build_in(ctx).value();
    MarketDataRequest request;
    recipes::CurveRecipes recipes;
    ASSERT_TRUE(recipes.insert(recipes::CollateralSpec::collateralized("EUR", "USD"),
                               recipes::CurveRecipe::for_currency("EUR").with_discount_pillar(
                                   "Xccy", "EUR-USD-ESTR-SOFR-BASIS", 2)));
    const auto added = add_market_data(built, request, kToday, std::string("GBP"), recipes, std::nullopt);
    ASSERT_TRUE(added) << (added ? std::string() : added.error().display());
    // The cross key's pair, then the swap's receive-to-pay pair and the reporting pair.
    std::vector<std::pair<std::string, std::string>> fx;
    for (const auto& pair : request.fx()) fx.emplace_back(pair.from, pair.to);
    EXPECT_EQ(fx, (std::vector<std::pair<std::string, std::string>>{{"EUR", "USD"}, {"USD", "EUR"}, {"EUR", "GBP"}}));
    std::vector<std::pair<std::string, Date>> fixings;
    for (const auto& f : request.fixings()) fixings.emplace_back(f.index, f.date);
    EXPECT_NE(std::find(fixings.begin(), fixings.end(), std::pair{std::string("FX-EURUSD"), day("2025-10-10")}),
              fixings.end());
    EXPECT_NE(std::find(fixings.begin(), fixings.end(), std::pair{key("EUR-ESTR"), day("2025-10-14")}),
              fixings.end());
    EXPECT_FALSE(request.quotes().empty());

    // Priced on exactly what was asked for: the coupons under way read every
    // published overnight day, the resets their FX fixings.
    for (const auto& f : request.fixings()) {
        ctx.fixings_mut().insert(f.index, f.date, f.index == "FX-EURUSD" ? 1.16 : 0.03,
                                 market::FixingProvenance::Published);
    }
    EXPECT_NE(std::find(fixings.begin(), fixings.end(), std::pair{key("USD-SOFR"), day("2026-01-08")}), fixings.end());
    // Today's SOFR is published tomorrow: read when stored, never asked for.
    EXPECT_EQ(std::find(fixings.begin(), fixings.end(), std::pair{key("USD-SOFR"), kToday}), fixings.end());
    ctx.discount[recipes::CollateralSpec::cash("USD")] = std::make_shared<const curves::PiecewiseDiscountCurve>(
        zero_curve(kToday, 0.036, 0.0));
    ctx.discount[recipes::CollateralSpec::collateralized("EUR", "USD")] =
        std::make_shared<const curves::PiecewiseDiscountCurve>(zero_curve(kToday, 0.019, 0.0));
    for (const char* index : {"EUR-ESTR", "USD-SOFR"}) {
        ASSERT_TRUE(ctx.pin_projection(index, std::make_shared<const curves::PiecewiseDiscountCurve>(
                                                  zero_curve(kToday, 0.02, 0.0))));
    }
    const auto value = built.as<CrossCurrencySwap>()->npv(ctx);
    EXPECT_TRUE(value) << value.error().display();
}

}  // namespace
}  // namespace zadezozad::products
