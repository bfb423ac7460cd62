#include <gtest/gtest.h>

#include <memory>

#include "../instruments/rates/rate_test_support.hpp"
#include "market/market_context.hpp"
#include "products/market_data/market_data_request.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

using namespace instruments::testing;
using recipes::CollateralSpec;
using time::Period;
using time::PeriodEnum;

const Date kToday = day("2025-09-17");

QuoteKey ois_quote(Period tenor, bool whole_strip = false) {
    return {"USD", "USD", "OIS", "USD-SOFR-OIS", tenor, whole_strip};
}

AnyInstrument build(std::string_view code, std::string_view tenor, std::optional<Date> effective = std::nullopt) {
    ProductBuilder b(templates::registry::lookup(code).value().value(), into_start_tenor(tenor)->second);
    b.fixed_rate = 0.03;
    b.effective_date = effective;
    return b.build_in(market::MarketContext(kToday)).value();
}

std::vector<std::string> quote_rows(const MarketDataRequest& request) {
    std::vector<std::string> rows;
    for (const QuoteKey& q : request.quotes()) {
        rows.push_back(fmt::format("{}/{} {} {}", q.currency, q.collateral, q.type, q.curve_id));
    }
    return rows;
}

TEST(MarketDataRequest, PushesKeepOneEntryPerNeedInFirstOrder) {
    MarketDataRequest request;
    request.push_quote(ois_quote(Period(12, PeriodEnum::Month)));
    request.push_quote(ois_quote(Period(1, PeriodEnum::Year)));
    request.push_quote(ois_quote(Period(1, PeriodEnum::Year), true));
    request.push_quote(ois_quote(Period(2, PeriodEnum::Year), true));
    EXPECT_EQ(request.quotes().size(), 3u);
    ASSERT_EQ(request.strips().size(), 1u);
    EXPECT_EQ(request.strips()[0], (StripNeed{"OIS", "USD-SOFR-OIS"}));
    request.push_fx({"USD", "EUR"});
    request.push_fx({"EUR", "USD"});
    request.push_fx({"USD", "EUR"});
    EXPECT_EQ(request.fx().size(), 2u);
    request.push_fixing({"SOFR", kToday});
    request.push_fixing({"SOFR", kToday});
    request.push_fixing({"ESTR", kToday});
    EXPECT_EQ(request.fixings().size(), 2u);
}

TEST(MarketDataRequest, DefaultCollateralRoutesTheDiscountCurve) {
    const recipes::CurveRecipes recipes;
    const AnyInstrument swap = build("USD-SOFR-OIS", "5Y");
    MarketDataRequest own;
    ASSERT_TRUE(add_market_data(swap, own, kToday, std::nullopt, recipes, std::string("USD")));
    EXPECT_EQ(quote_rows(own), (std::vector<std::string>{"USD/USD OIS USD-SOFR-OIS", "USD/USD OIS USD-SOFR-OIS"}));
    EXPECT_TRUE(own.fx().empty());
    MarketDataRequest basis;
    ASSERT_TRUE(add_market_data(swap, basis, kToday, std::string("GBP"), recipes, std::string("EUR")));
    EXPECT_EQ(quote_rows(basis), (std::vector<std::string>{
                                     "USD/USD OIS USD-SOFR-OIS", "USD/USD OIS USD-SOFR-OIS",
                                     "EUR/EUR OIS EUR-ESTR-OIS", "EUR/EUR OIS EUR-ESTR-OIS",
                                     "USD/EUR FxSwap USD-EUR-FXSWAP", "USD/EUR FxSwap USD-EUR-FXSWAP",
                                     "USD/EUR Xccy EUR-USD-ESTR-SOFR-BASIS"}));
    EXPECT_EQ(basis.fx(), (std::vector<FxNeed>{{"USD", "EUR"}, {"USD", "GBP"}}));
}

TEST(MarketDataRequest, FxImpliedCurvesRequestTheirFundingCurveAndPair) {
    const recipes::CurveRecipes recipes;
    const std::vector<recipes::RecipePillar> forwards{
        recipes::RecipePillar::tenor_years("FxForward", "USDTRY", 1),
        recipes::RecipePillar::tenor_years("FxForward", "USDTRY", 2)};
    MarketDataRequest request;
    ASSERT_TRUE(push_own_discount(request, forwards, "TRY", recipes));
    EXPECT_EQ(quote_rows(request), (std::vector<std::string>{"USD/USD OIS USD-SOFR-OIS", "USD/USD OIS USD-SOFR-OIS",
                                                             "TRY/TRY FxForward USDTRY", "TRY/TRY FxForward USDTRY"}));
    EXPECT_EQ(request.fx(), (std::vector<FxNeed>{{"USD", "TRY"}}));
    const std::vector<recipes::RecipePillar> unfunded{recipes::RecipePillar::tenor_years("FxForward", "GBPTRY", 1)};
    EXPECT_EQ(push_own_discount(request, unfunded, "TRY", recipes).error().display(),
              "no curve recipe registered for cash(GBP)");
}

// A seasoned EURIBOR 3M swap: its projection pillars and every past reset,
// the one on the valuation date included, the next one not.
TEST(MarketDataRequest, SeasonedSwapsRequestTheirPastResets) {
    const recipes::CurveRecipes recipes;
    const AnyInstrument swap = build("EUR-EURIBOR-3M-IRS", "2Y", day("2025-03-19"));
    MarketDataRequest request;
    ASSERT_TRUE(add_market_data(swap, request, kToday, std::nullopt, recipes, std::nullopt));
    EXPECT_EQ(quote_rows(request).back(), "EUR/EUR IRS EUR-EURIBOR-3M-IRS");
    EXPECT_EQ(request.quotes().size(), 4u);
    std::vector<Date> requested;
    for (const auto& f : request.fixings()) {
        EXPECT_EQ(f.index, "EUR-EURIBOR-3M");
        requested.push_back(f.date);
    }
    const auto resets = swap.as<instruments::VanillaSwap>()->float_fixing_dates();
    EXPECT_EQ(requested, (std::vector<Date>{resets[0], resets[1], resets[2]}));
    EXPECT_EQ(resets[2], kToday);
    // Overnight swaps ask for the observation dates SOFR has published by
    // today: today's rate comes out tomorrow (read when stored, never asked).
    const AnyInstrument ois = build("USD-SOFR-OIS", "1Y", day("2025-09-10"));
    MarketDataRequest overnight;
    ASSERT_TRUE(add_market_data(ois, overnight, kToday, std::nullopt, recipes, std::nullopt));
    ASSERT_EQ(overnight.fixings().size(), 5u);
    EXPECT_EQ(overnight.fixings().front(), (FixingNeed{"SOFR", day("2025-09-10")}));
    EXPECT_EQ(overnight.fixings().back(), (FixingNeed{"SOFR", day("2025-09-16")}));
}

// The requested fixings are exactly those pricing reads: with them stored the
// book prices; without one dated before today it fails naming that reset.
TEST(MarketDataRequest, RequestedFixingsAreTheOnesPricingReads) {
    const recipes::CurveRecipes recipes;
    const AnyInstrument book[] = {build("EUR-EURIBOR-3M-IRS", "2Y", day("2025-03-19")),
                                  build("USD-SOFR-OIS", "1Y", day("2025-09-10"))};
    MarketDataRequest request;
    for (const auto& instrument : book) {
        ASSERT_TRUE(add_market_data(instrument, request, kToday, std::nullopt, recipes, std::nullopt));
    }
    auto curve = std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kToday, 0.03, 0.005));
    const auto context_with = [&](std::size_t dropped) {
        market::MarketContext ctx(kToday);
        ctx.pin_discount_arc(CollateralSpec::cash("EUR"), curve);
        ctx.pin_discount_arc(CollateralSpec::cash("USD"), curve);
        EXPECT_TRUE(ctx.pin_projection("EUR-EURIBOR-3M", curve));
        EXPECT_TRUE(ctx.pin_projection("SOFR", curve));
        for (std::size_t k = 0; k < request.fixings().size(); ++k) {
            if (k == dropped) continue;
            const auto& f = request.fixings()[k];
            ctx.fixings_mut().insert(f.index, f.date, 0.02, market::FixingProvenance::Published);
        }
        return ctx;
    };
    const auto full = context_with(request.fixings().size());
    for (const auto& instrument : book) EXPECT_TRUE(full.npv(instrument)) << instrument.currency();
    // The EURIBOR reset before today (Jun 17) and a SOFR observation (Sep 12).
    for (std::size_t dropped : {std::size_t{1}, std::size_t{5}}) {
        const auto& f = request.fixings()[dropped];
        ASSERT_LT(f.date, kToday);
        const auto& owner = f.index == "SOFR" ? book[1] : book[0];
        const auto refused = context_with(dropped).npv(owner);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), market::PricingError::missing_rate_fixing(f.index, f.date));
    }
}

// An option on a swap reads the print of a coupon its exercise enters once it
// has fixed, and none once its last exercise date has passed. A Bermudan's
// coupon starting before its next exercise is in no swap its holder can
// enter: from that coupon's fixing through its start the option reads none.
TEST(MarketDataRequest, OptionsOnSwapsReadFixedCouponsUntilTheyLapse) {
    ProductBuilder b(templates::registry::lookup("EUR-EURIBOR-6M-SWAPTION").value().value(),
                     into_start_tenor("5Y")->second);
    b.fixed_rate = 0.03;
    b.effective_date = day("2025-09-22");
    const AnyInstrument european = b.build_in(market::MarketContext(kToday)).value();
    b.exercise_dates = std::vector<Date>{day("2026-09-22"), day("2025-09-22")};
    const AnyInstrument bermudan = b.build_in(market::MarketContext(kToday)).value();
    struct Case {
        const AnyInstrument* option;
        const char* valuation;
        std::vector<FixingNeed> read;
    };
    const FixingNeed first{"EUR-EURIBOR-6M", day("2025-09-18")};
    const FixingNeed third{"EUR-EURIBOR-6M", day("2026-09-18")};  // the second coupon fixes 19 March for 23 March
    for (const auto& [option, valuation, read] : {
             Case{&european, "2025-09-17", {}},
             Case{&european, "2025-09-18", {first}},
             Case{&european, "2025-09-22", {first}},
             Case{&european, "2026-03-20", {}},
             Case{&bermudan, "2025-09-19", {first}},
             Case{&bermudan, "2025-09-22", {first}},
             Case{&bermudan, "2026-03-18", {}},
             Case{&bermudan, "2026-03-19", {}},
             Case{&bermudan, "2026-03-20", {}},
             Case{&bermudan, "2026-03-23", {}},
             Case{&bermudan, "2026-03-24", {}},
             Case{&bermudan, "2026-09-18", {third}},
             Case{&bermudan, "2026-09-22", {third}},
             Case{&bermudan, "2027-03-18", {}},
         }) {
        EXPECT_EQ(rate_fixings_read(*option, day(valuation)), read) << valuation;
    }
}

TEST(MarketDataRequest, RefusalsNameTheMissingRecipeOrIndex) {
    const recipes::CurveRecipes recipes;
    MarketDataRequest request;
    EXPECT_EQ(add_market_data(build("EUR-EURIBOR-6M-IRS", "5Y"), request, kToday, std::nullopt, recipes, std::nullopt)
                  .error()
                  .display(),
              "EUR recipe does not cover projection index EUR-EURIBOR-6M");
    EXPECT_EQ(add_market_data(build("GBP-SONIA-OIS", "5Y"), request, kToday, std::nullopt, recipes, std::nullopt)
                  .error()
                  .display(),
              "no curve recipe registered for cash(GBP)");
    // An option on the swap needs the swap's curves.
    const auto refused =
        add_market_data(build("EUR-EURIBOR-6M-SWAPTION", "5Y"), request, kToday, std::nullopt, recipes, std::nullopt);
    EXPECT_EQ(refused.error().display(), "EUR recipe does not cover projection index EUR-EURIBOR-6M");
}

}  // namespace
}  // namespace zadezozad::products
