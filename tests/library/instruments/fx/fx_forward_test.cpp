#include <gtest/gtest.h>

#include <cmath>

#include "fx_test_support.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "instruments/fx/fx_pair_market.hpp"
#include "market/fixing_store.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;
constexpr auto EUR = time::Currency::of("EUR");
constexpr auto USD = time::Currency::of("USD");
constexpr auto JPY = time::Currency::of("JPY");
constexpr auto GBP = time::Currency::of("GBP");

const Date kToday = ymd(2026, 1, 9);  // a Friday; EUR/USD spot Tuesday 13 January

FxMarketInputs eur_usd() {
    return {kToday,
            {{CollateralSpec::collateralized("EUR", "USD"), sloped(kToday, 0.021, 0.004)},
             {CollateralSpec::cash("USD"), sloped(kToday, 0.036, -0.003)}},
            {{EUR, USD, 1.0875}}};
}

double df(const MarketContext& ctx, const char* ccy, Date d) {
    return ctx.resolve_discount(CollateralSpec::collateralized(ccy, "USD")).value()->discount(d).value();
}

// S [D_b(v) / D_b(s)] / [D_q(v) / D_q(s)] from the curves directly.
double anchored_forward(const MarketContext& ctx, Date value) {
    const Date spot = ymd(2026, 1, 13);
    return 1.0875 * (df(ctx, "EUR", value) / df(ctx, "EUR", spot)) / (df(ctx, "USD", value) / df(ctx, "USD", spot));
}

TEST(FxForward, StruckAtTheAnchoredForwardValuesZero) {
    const auto ctx = eur_usd().context();
    const Date value = ymd(2026, 7, 13);
    auto probe = FxForward::create(EUR, USD, 1e6, 0.0, value).value();
    const double fair = probe.fair_forward_rate(ctx)->value();
    EXPECT_NEAR(fair, anchored_forward(ctx, value), 1e-15);
    auto forward = FxForward::create(EUR, USD, 1e6, -1e6 * fair, value).value();
    EXPECT_NEAR(forward.npv(ctx, USD)->value(), 0.0, 1e-8);
    EXPECT_DOUBLE_EQ(forward.contract_rate().value(), fair);

    // One cent above the forward is worth a cent per unit, discounted in USD.
    auto rich = FxForward::create(EUR, USD, 1e6, -1e6 * (fair - 0.01), value).value();
    EXPECT_NEAR(rich.npv(ctx, USD)->value(), 1e4 * df(ctx, "USD", value), 1e-7);
    // In EUR at today's rate S D_q(s) / D_b(s).
    const Date s = ymd(2026, 1, 13);
    const double today_rate = 1.0875 * df(ctx, "USD", s) / df(ctx, "EUR", s);
    EXPECT_NEAR(rich.npv(ctx, EUR)->value(), 1e4 * df(ctx, "USD", value) / today_rate, 1e-7);
}

TEST(FxForward, FromTenorDatesOffThePairsSpot) {
    auto forward = FxForward::from_tenor(EUR, USD, kToday, time::Period(1, time::PeriodEnum::Month), 1e6, 1.1).value();
    EXPECT_EQ(forward.value_date(), ymd(2026, 2, 13));
    EXPECT_EQ(forward.collateral(), "USD");
    EXPECT_DOUBLE_EQ(forward.quote_amount(), -1.1e6);
    EXPECT_EQ(FxForward::create(EUR, USD, 0.0, 0.0, kToday)->contract_rate().error().display(),
              "the EUR/USD forward has a zero base notional, so it has no contract rate");
    EXPECT_EQ(FxForward::create(EUR, USD, NAN, 1.0, kToday).error().kind, FxInstrumentError::Kind::Invalid);
}

TEST(FxForward, SettledForwardsAreWorthNothing) {
    const auto ctx = eur_usd().context();
    auto past = FxForward::create(EUR, USD, 1e6, -1.2e6, ymd(2026, 1, 8)).value();
    EXPECT_EQ(past.npv(ctx, USD)->value(), 0.0);
    // Exchanged at today's close: paid, whatever its outright.
    auto today = FxForward::create(EUR, USD, 1e6, -1.2e6, kToday).value();
    EXPECT_EQ(today.npv(ctx, USD)->value(), 0.0);
    auto tomorrow = FxForward::create(EUR, USD, 1e6, -1.2e6, ymd(2026, 1, 10)).value();
    EXPECT_NE(tomorrow.npv(ctx, USD)->value(), 0.0);
}

// Curves dated after the valuation date cannot answer for a value date between the two.
TEST(FxForward, AValueDateBeforeTheCurvesDateIsRefused) {
    const auto ctx = curves_dated_later(eur_usd(), ymd(2026, 1, 12));
    const auto forward = FxForward::create(EUR, USD, 1e6, -1.2e6, ymd(2026, 1, 10)).value();
    const auto refused = forward.npv(ctx, USD);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().display().find("the forward's value date 2026-01-10 cannot be read on the EUR discount "
                                             "curve: discount curve query: date 2026-01-10 is before reference date "
                                             "2026-01-12"),
              std::string::npos)
        << refused.error().display();
    // A value date the curves do answer still prices.
    EXPECT_TRUE(FxForward::create(EUR, USD, 1e6, -1.2e6, ymd(2026, 1, 14)).value().npv(ctx, USD).has_value());
}

TEST(FxForward, NonDeliverableForwards) {
    auto ctx = eur_usd().context();
    const Date value = ymd(2026, 7, 13);
    const double fair = anchored_forward(ctx, value);
    auto physical = FxForward::create(EUR, USD, 1e6, -1e6 * (fair + 0.02), value).value();
    auto in_usd = physical.cash_settled(USD).value();
    auto in_eur = physical.cash_settled(EUR).value();
    EXPECT_EQ(physical.cash_settled(GBP).error().display(), "NDF settlement currency GBP is outside the pair EUR/USD");
    const auto fixing = in_usd.required_fixing().value().value();
    EXPECT_EQ(fixing.first, "FX-EURUSD");
    EXPECT_EQ(fixing.second, ymd(2026, 7, 9));
    // Before the fixing both settle at the forward, as the physical one does.
    EXPECT_NEAR(in_usd.npv(ctx, USD)->value(), physical.npv(ctx, USD)->value(), 1e-8);
    EXPECT_NEAR(in_eur.npv(ctx, USD)->value(), physical.npv(ctx, USD)->value(), 1e-8);

    // After it, the published fixing decides; without one the context's error.
    MarketContext later = ctx;
    later.valuation_date = ymd(2026, 7, 10);
    EXPECT_EQ(in_usd.npv(later, USD).error().display(),
              "no published FX fixing for index FX-EURUSD on elapsed fixing date 2026-07-09 \u2014 feed it into the "
              "fixing store, or call allow_projected_past_resets() to project it off the curves");
    later.fixings_mut().insert("FX-EURUSD", ymd(2026, 7, 9), 1.25, market::FixingProvenance::Published);
    EXPECT_NEAR(in_usd.npv(later, USD)->value(), (1e6 * 1.25 - 1e6 * (fair + 0.02)) * df(ctx, "USD", value), 1e-7);
    // On the fixing date itself, before the fixing is stored, it settles at the forward.
    MarketContext fixing_day = ctx;
    fixing_day.valuation_date = ymd(2026, 7, 9);
    const double forward = physical.fair_forward_rate(fixing_day)->value();
    EXPECT_NEAR(in_usd.npv(fixing_day, USD)->value(), (1e6 * forward - 1e6 * (fair + 0.02)) * df(ctx, "USD", value),
                1e-7);
}

TEST(FxSwap, LegsPointsAndValue) {
    const auto ctx = eur_usd().context();
    const time::Period six_months(6, time::PeriodEnum::Month);
    auto swap = FxSwap::from_tenor(EUR, USD, 1e6, 1.09, 1.10, kToday, six_months).value();
    EXPECT_EQ(swap.near().value_date(), ymd(2026, 1, 13));
    EXPECT_EQ(swap.far().value_date(), ymd(2026, 7, 13));
    EXPECT_NEAR(swap.npv(ctx, USD)->value(),
                swap.near().npv(ctx, USD)->value() + swap.far().npv(ctx, USD)->value(), 1e-9);
    const double points = swap.fair_points(ctx)->value();
    EXPECT_NEAR(points, (anchored_forward(ctx, ymd(2026, 7, 13)) - 1.0875) * 1e4, 1e-10);
    // At the fair outrights the swap is worth nothing.
    auto fair = FxSwap::from_tenor(EUR, USD, -3e6, 1.0875, 1.0875 + points / 1e4, kToday, six_months).value();
    EXPECT_NEAR(fair.npv(ctx, USD)->value(), 0.0, 1e-8);

    EXPECT_EQ(FxSwap::from_tenor(EUR, USD, 0.0, 1.0, 1.0, kToday, six_months).error().display(),
              "fx swap legs mismatch: the far leg must reverse the near leg's direction");
    EXPECT_EQ(FxSwap::from_tenor(EUR, USD, 1.0, 1.0, 1.0, kToday, time::Period(-1, time::PeriodEnum::Month))
                  .error()
                  .display(),
              "fx swap legs mismatch: near value date 2026-01-13 not before far value date 2025-12-15");
}

TEST(FxSwap, PointsFactorByPair) {
    const struct {
        time::Currency base, quote;
        std::uint32_t factor;
    } cases[] = {{USD, JPY, 100}, {EUR, time::Currency::of("HUF"), 100}, {time::Currency::of("HUF"), EUR, 100},
                 {USD, time::Currency::of("HUF"), 10000}, {GBP, JPY, 100}, {EUR, USD, 10000}};
    for (const auto& c : cases) {
        auto swap = FxSwap::from_tenor(c.base, c.quote, 1.0, 1.0, 1.0, kToday, time::Period(1, time::PeriodEnum::Year));
        ASSERT_TRUE(swap) << swap.error().display();
        EXPECT_EQ(swap->points_factor(), c.factor) << c.base.code() << c.quote.code();
    }
}

TEST(FxForward, RiskRowsMatchBumps) {
    const Date value = ymd(2027, 3, 15);
    auto forward = FxForward::create(EUR, USD, 2e6, -2e6 * 1.12, value).value();
    expect_risk_matches_bumps(eur_usd(), [&](const MarketContext& ctx) { return forward.npv(ctx, EUR).value(); });
    auto ndf = forward.cash_settled(EUR).value();
    expect_risk_matches_bumps(eur_usd(), [&](const MarketContext& ctx) { return ndf.npv(ctx, USD).value(); });
    // Fixed already: the published fixing carries the risk the forward had.
    auto fixed = FxForward::create(EUR, USD, 2e6, -2e6 * 1.12, ymd(2026, 1, 12))->cash_settled(USD).value();
    auto in = eur_usd();
    in.fixings = {{"FX-EURUSD", ymd(2026, 1, 8), 1.0912}};
    expect_risk_matches_bumps(in, [&](const MarketContext& ctx) { return fixed.npv(ctx, USD).value(); });
}

}  // namespace
}  // namespace zadezozad::instruments
