#include <gtest/gtest.h>

#include <cmath>

#include "../../fx/fx_test_support.hpp"
#include "curves/composed_discount_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "instruments/rates/swaps/xccy/cross_currency_swap.hpp"
#include "market/fx_pair_fixings.hpp"
#include "../../../designed_text.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;
using cashflows::FloatingRateLeg;
using cashflows::FixedRateLeg;
constexpr auto EUR = time::Currency::of("EUR");
constexpr auto USD = time::Currency::of("USD");

const Date kToday = ymd(2026, 1, 9);
const Date kSpot = ymd(2026, 1, 13);
constexpr double kSpotRate = 1.0875;  // USD per EUR

std::vector<Date> quarterly(Date start, int quarters) {
    std::vector<Date> out;
    for (int q = 0; q <= quarters; ++q) out.push_back(start.add_months(3 * q).value());
    return out;
}

FloatingRateLeg floating(std::vector<Date> dates, double notional, double spread = 0.0) {
    auto leg = FloatingRateLeg::create(std::move(dates), time::DayCountFraction::Act360, notional).value();
    leg.spread = cashflows::SpreadSchedule::constant(spread);
    EXPECT_TRUE(leg.recompile());
    return leg;
}

FxMarketInputs market() {
    FxMarketInputs in{kToday,
                      {{CollateralSpec::collateralized("EUR", "USD"), sloped(kToday, 0.019, 0.004)},
                       {CollateralSpec::cash("USD"), sloped(kToday, 0.036, -0.003)}},
                      {{EUR, USD, kSpotRate}}};
    in.projections = {{"EUR-EURIBOR-3M", sloped(kToday, 0.022, 0.005)}, {"USD-SOFR", sloped(kToday, 0.037, -0.002)}};
    return in;
}

// Pays USD (notional N x spot), receives EUR (N) plus a spread; quoted on EUR.
CrossCurrencySwap eur_usd_swap(Date start = kSpot, int quarters = 20, double spread = -0.0015) {
    auto swap = CrossCurrencySwap::from_legs(floating(quarterly(start, quarters), 1e7 * kSpotRate),
                                             floating(quarterly(start, quarters), 1e7, spread), "USD", "EUR",
                                             1.0 / kSpotRate)
                    .value();
    return swap.with_pay_index("USD-SOFR")->with_recv_index("EUR-EURIBOR-3M").value();
}

using Fixings = std::vector<std::tuple<std::string, Date, double>>;

// The rate fixings a swap started on 2025-10-13 reads today: SOFR on every
// business day of its coupon under way, EURIBOR 3M two TARGET days before
// the start.
Fixings seasoned_rate_fixings(double sofr, double euribor) {
    Fixings out;
    const auto index = std::get<indices::OvernightIndex>(indices::registry::lookup("USD-SOFR").value());
    for (Date d = ymd(2025, 10, 13); d < kToday; d = d.add_days(1).value()) {
        if (index.fixing_calendar->is_business_day(d)) out.emplace_back("SOFR", d, sofr);
    }
    out.emplace_back("EUR-EURIBOR-3M", ymd(2025, 10, 9), euribor);
    return out;
}

TEST(CrossCurrencySwap, MirrorLegsInOneCurrencyValueZero) {
    const auto ctx = market().context();
    auto swap = CrossCurrencySwap::from_legs(floating(quarterly(kSpot, 8), 1e6, 0.001),
                                             floating(quarterly(kSpot, 8), 1e6, 0.001), "USD", "USD", 1.0)
                    .value();
    EXPECT_NEAR(swap.npv(ctx)->value(), 0.0, 1e-9);
    auto resetting = swap.with_mtm_resetting(true);
    EXPECT_NEAR(resetting.npv(ctx)->value(), 0.0, 1e-9);
}

TEST(CrossCurrencySwap, FairBasisSpreadZeroesTheSwap) {
    const auto ctx = market().context();
    for (bool mtm : {false, true}) {
        for (SpreadLeg quoted : {SpreadLeg::Receive, SpreadLeg::Pay}) {
            auto swap = eur_usd_swap().with_mtm_resetting(mtm).with_variable_leg(SpreadLeg::Pay).with_spread_leg(quoted);
            const double fair = swap.fair_basis_spread(ctx)->value();
            // Add the fair spread to the quoted leg and price again.
            const double pay_spread = quoted == SpreadLeg::Pay ? fair : 0.0;
            const double recv_spread = -0.0015 + (quoted == SpreadLeg::Receive ? fair : 0.0);
            auto repriced = CrossCurrencySwap::from_legs(floating(quarterly(kSpot, 20), 1e7 * kSpotRate, pay_spread),
                                                         floating(quarterly(kSpot, 20), 1e7, recv_spread), "USD",
                                                         "EUR", 1.0 / kSpotRate)
                                .value()
                                .with_pay_index("USD-SOFR")
                                ->with_recv_index("EUR-EURIBOR-3M")
                                ->with_mtm_resetting(mtm)
                                .with_variable_leg(SpreadLeg::Pay);
            EXPECT_NEAR(repriced.npv(ctx)->value(), 0.0, 1e-6) << mtm << static_cast<int>(quoted);
        }
    }
    // A resetting quoted leg: the marginal takes the reset notionals (the
    // receive leg resets here and is quoted).
    auto both = eur_usd_swap().with_mtm_resetting(true).with_variable_leg(SpreadLeg::Receive);
    const double fair = both.fair_basis_spread(ctx)->value();
    auto repriced = CrossCurrencySwap::from_legs(floating(quarterly(kSpot, 20), 1e7 * kSpotRate),
                                                 floating(quarterly(kSpot, 20), 1e7, -0.0015 + fair), "USD", "EUR",
                                                 1.0 / kSpotRate)
                        .value()
                        .with_pay_index("USD-SOFR")
                        ->with_recv_index("EUR-EURIBOR-3M")
                        ->with_mtm_resetting(true);
    EXPECT_NEAR(repriced.npv(ctx)->value(), 0.0, 1e-6);
}

TEST(CrossCurrencySwap, IndexResetsAreFixingsAndInvertedIndexMatches) {
    auto in = market();
    const Date start = ymd(2025, 10, 13);  // one reset already elapsed
    auto direct_index = indices::FxIndex::for_pair(EUR, USD)->with_mtm_reset(
        calendars::lookup::lookup("GBLO").value(), 2);
    auto inverse_index = indices::FxIndex::for_pair(USD, EUR)->with_mtm_reset(
        calendars::lookup::lookup("GBLO").value(), 2);
    auto base = eur_usd_swap(start, 12).with_mtm_resetting(true).with_variable_leg(SpreadLeg::Pay);
    auto direct = base.with_fx_index(direct_index);
    auto inverse = base.with_fx_index(inverse_index);
    const auto& plan = direct.resolved();
    ASSERT_EQ(plan.plan, ResolvedXccy::Plan::Ready);
    EXPECT_EQ(plan.resets[0].fixing, ymd(2025, 10, 9));
    EXPECT_EQ(direct.npv(in.context()).error().display(),
              "no published FX fixing for index FX-EURUSD on elapsed fixing date 2025-10-09 \u2014 feed it into the "
              "fixing store, or call allow_projected_past_resets() to project it off the curves");
    // The second reset fixes today: published too.
    in.fixings = seasoned_rate_fixings(0.0431, 0.0201);
    in.fixings.insert(in.fixings.end(), {{"FX-EURUSD", ymd(2025, 10, 9), 1.071},
                                         {"FX-USDEUR", ymd(2025, 10, 9), 1.0 / 1.071},
                                         {"FX-EURUSD", kToday, 1.0869},
                                         {"FX-USDEUR", kToday, 1.0 / 1.0869}});
    const auto ctx = in.context();
    const auto notionals = direct.fx_index_reset_notionals(ctx).value().value();
    ASSERT_EQ(notionals.size(), 12u);
    EXPECT_NEAR(notionals[0].value(), 1e7 * 1.071, 1e-14 * 1e7);
    EXPECT_NEAR(notionals[1].value(), 1e7 * 1.0869, 1e-14 * 1e7);
    for (std::size_t i = 2; i < notionals.size(); ++i) {
        const Date value = plan.resets[i].value;
        EXPECT_NEAR(notionals[i].value(), 1e7 * market::FxPairFixings(ctx, direct_index, "USD").forward(value)->value(),
                    1e-14 * 1e7);
    }
    const auto inverted = inverse.fx_index_reset_notionals(ctx).value().value();
    for (std::size_t i = 0; i < notionals.size(); ++i) EXPECT_NEAR(inverted[i].value(), notionals[i].value(), 1e-7);
    EXPECT_NEAR(inverse.npv(ctx)->value(), direct.npv(ctx)->value(), 1e-6);

    auto third = base.with_fx_index(indices::FxIndex::for_pair(time::Currency::of("GBP"), USD)->with_mtm_reset(
        calendars::lookup::lookup("GBLO").value(), 2));
    EXPECT_EQ(third.npv(ctx).error().display(),
              "fx index mismatch: index observes GBPUSD but the swap resets EUR\u2192USD");
    auto no_convention = base.with_fx_index(indices::FxIndex::for_pair(EUR, USD).value());
    EXPECT_EQ(no_convention.npv(ctx).error().kind, XccyError::Kind::FxIndex);
    // A constant-notional swap ignores its index.
    EXPECT_TRUE(third.with_mtm_resetting(false).npv(ctx));
}

// Without an index a reset is the pair's forward on the context, as every FX
// kind reads it: the market spot moves the resets too, and the contract's
// fx_spot serves only explicit curves, where no market gives one.
TEST(CrossCurrencySwap, ResetsWithoutAnIndexAreThePairsForwards) {
    auto moved = market();
    std::get<2>(moved.rates[0]) = 1.2;
    const auto ctx = moved.context();
    auto swap = eur_usd_swap().with_mtm_resetting(true).with_variable_leg(SpreadLeg::Pay);
    const auto pair = market::FxPairMarket::resolve(ctx, EUR, USD, "USD").value();
    const auto notionals = swap.fx_index_reset_notionals(ctx).value().value();
    const auto& dates = swap.pay_schedule();
    ASSERT_EQ(notionals.size() + 1, dates.size());
    for (std::size_t i = 0; i < notionals.size(); ++i) {
        EXPECT_NEAR(notionals[i].value(), 1e7 * pair.forward(dates[i]).value(), 1e-14 * 1e8);
    }
    EXPECT_NEAR(notionals[0].value(), 1e7 * 1.2, 1e-6);  // the swap starts on the spot date
    ASSERT_TRUE(swap.npv(ctx));

    // A seasoned index-less resetting swap has a reset it cannot read.
    auto seasoned = eur_usd_swap(ymd(2025, 10, 13), 12).with_mtm_resetting(true).with_variable_leg(SpreadLeg::Pay);
    EXPECT_EQ(seasoned.npv(market().context()).error().display(),
              "the pay leg of the USD/EUR cross-currency swap resets on 2025-10-13, before the valuation date "
              "2026-01-09, and has no FX index to read the fixing from \u2014 attach an FX index whose fixings hold it");
}

TEST(CrossCurrencySwap, PaidExchangesCountNothing) {
    const auto ctx = market().context();
    auto seasoned = eur_usd_swap(ymd(2025, 10, 13), 12);
    const auto& usd = *ctx.resolve_discount(CollateralSpec::cash("USD")).value();
    const auto* sofr = ctx.resolve_projection_by_index("SOFR").value()->get();
    const auto& leg = std::get<FloatingRateLeg>(seasoned.pay_leg());
    // The coupon under way projected, as a context allowing it does: its
    // elapsed days grow at the forward over as many days from today, the rest
    // on the curve as the leg projects it. Coupons plus the final exchange
    // only: the initial one was paid in October.
    const market::FixingStore none;
    const double pay =
        seasoned.side_value(SpreadLeg::Pay, usd, sofr, usd, kSpot, std::nullopt, XccyFixings{&none, true, kToday})->value();
    const auto& days = *std::get<indices::OvernightIndex>(indices::registry::lookup("USD-SOFR").value()).fixing_calendar;
    double elapsed = 1.0;
    // Columbus Day opens the period: its first published day is the 14th.
    for (Date d = days.next_business_day(ymd(2025, 10, 13)).value(); d < kToday;
         d = days.add_business_days(d, 1).value()) {
        elapsed *= sofr->discount(kToday).value() /
                   sofr->discount(kToday.add_days(days.add_business_days(d, 1).value() - d).value()).value();
    }
    const double on_curve = sofr->discount(kToday).value() / sofr->discount(leg.schedule[1]).value();
    const double under_way = 1e7 * kSpotRate * (elapsed - 1.0) * on_curve * usd.discount(leg.pay_dates()[0]).value();
    EXPECT_NEAR(pay, leg.npv(usd, sofr).value() + under_way + 1e7 * kSpotRate * usd.discount(ymd(2028, 10, 13)).value(),
                1e-6);
}

// A curve composed over one dated a month later cannot be read before then:
// explicit curves that cannot read a flow refuse the value.
TEST(CrossCurrencySwap, ExplicitCurvesRefuseFlowsTheyCannotRead) {
    const auto today = std::make_shared<const curves::FlatForwardCurve>(
        curves::FlatForwardCurve::continuous(kToday, 0.03).value());
    const auto later = std::make_shared<const curves::FlatForwardCurve>(
        curves::FlatForwardCurve::continuous(ymd(2026, 2, 9), 0.0).value());
    const auto composed = curves::ComposedDiscountCurve::from_shared(today, later);
    const XccyCurves gap{&composed, nullptr, &composed, nullptr, std::nullopt};
    const auto swap = eur_usd_swap();
    const std::string expected = "the USD/EUR cross-currency swap pays on 2026-01-13 on its pay leg, which its "
                                 "discount curve cannot read: discount curve query: date 2026-01-13 is before "
                                 "2026-02-09";
    for (const auto& refused : {swap.npv_with(gap, ActiveReal(kSpotRate)),
                                swap.fair_basis_spread_with(gap, ActiveReal(kSpotRate))}) {
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().display().find(expected), std::string::npos) << refused.error().display();
    }
    // Started after the gap, the same curves value it.
    const XccyCurves plain{today.get(), nullptr, today.get(), nullptr, std::nullopt};
    const auto late = eur_usd_swap(ymd(2026, 3, 13), 8);
    EXPECT_NEAR(late.npv_with(gap, ActiveReal(kSpotRate))->value(),
                late.npv_with(plain, ActiveReal(kSpotRate))->value(), 1e-6);
}

TEST(CrossCurrencySwap, CashflowItemsOfBothSides) {
    const auto ctx = market().context();
    auto swap = eur_usd_swap(kSpot, 4).with_mtm_resetting(true).with_variable_leg(SpreadLeg::Pay);
    XccyCurves curves{ctx.resolve_discount(CollateralSpec::cash("USD"))->get(), nullptr,
                      ctx.resolve_discount(CollateralSpec::collateralized("EUR", "USD"))->get(), nullptr, kSpot};
    const auto constant = swap.side_cashflow_items(SpreadLeg::Receive, curves, std::nullopt).value();
    ASSERT_EQ(constant.size(), 6u);
    EXPECT_EQ(std::get<cashflows::SimpleCashFlow>(constant[4]).amount.value(), -1e7);
    EXPECT_EQ(std::get<cashflows::Redemption>(constant[5]).amount.value(), 1e7);
    const auto variable = swap.side_cashflow_items(SpreadLeg::Pay, curves, std::nullopt).value();
    ASSERT_EQ(variable.size(), 9u);
    double exchanged = 0.0;
    for (std::size_t i = 4; i < 9; ++i) {
        const auto& reset = std::get<cashflows::NotionalExchange>(variable[i]);
        exchanged += reset.amount.value();
        EXPECT_FALSE(reset.fixing_date.has_value());
        EXPECT_EQ(reset.currency, USD);
    }
    EXPECT_NEAR(exchanged, 0.0, 1e-6);
    const auto& first = std::get<cashflows::NotionalExchange>(variable[4]);
    EXPECT_NEAR(first.rate.value(), kSpotRate, 1e-15);  // the period starting on the spot date
}

TEST(CrossCurrencySwap, AReceiverHoldsThePayersOtherSide) {
    const auto ctx = market().context();
    XccyCurves curves{ctx.resolve_discount(CollateralSpec::cash("USD"))->get(), nullptr,
                      ctx.resolve_discount(CollateralSpec::collateralized("EUR", "USD"))->get(), nullptr, kSpot};
    for (bool mtm : {false, true}) {
        const auto payer = eur_usd_swap().with_mtm_resetting(mtm).with_variable_leg(SpreadLeg::Pay);
        const auto receiver = payer.with_side(SwapSide::Receiver);
        ASSERT_NE(payer.npv(ctx)->value(), 0.0);
        EXPECT_EQ(receiver.npv(ctx)->value(), -payer.npv(ctx)->value());
        const ActiveReal fx(1.0 / kSpotRate);
        EXPECT_EQ(receiver.npv_with(curves, fx)->value(), -payer.npv_with(curves, fx)->value());
        EXPECT_EQ(receiver.spread_marginal(curves, fx, std::nullopt)->value(),
                  -payer.spread_marginal(curves, fx, std::nullopt)->value());
        EXPECT_EQ(receiver.fair_basis_spread(ctx)->value(), payer.fair_basis_spread(ctx)->value());
        // The first coupons and the initial exchange: the cash is the payer's negated.
        const double cash = payer.cash_paid(ctx, kToday, ymd(2026, 4, 30))->value();
        EXPECT_NE(cash, 0.0);
        EXPECT_EQ(receiver.cash_paid(ctx, kToday, ymd(2026, 4, 30))->value(), -cash);
        const auto paid = payer.cashflow_items(ctx).value();
        const auto received = receiver.cashflow_items(ctx).value();
        ASSERT_EQ(paid.size(), 2u);
        for (std::size_t s = 0; s < 2; ++s) {
            EXPECT_EQ(paid[s].paid, paid[s].side == SpreadLeg::Pay);
            EXPECT_EQ(received[s].paid, !paid[s].paid);
            ASSERT_EQ(received[s].amounts.size(), paid[s].amounts.size());
            for (std::size_t k = 0; k < paid[s].amounts.size(); ++k) {
                EXPECT_EQ(received[s].amounts[k].value(), paid[s].amounts[k].value());
            }
        }
    }
}

TEST(CrossCurrencySwap, RefusalsAndCacheResets) {
    const auto ctx = market().context();
    auto fixed_quoted = CrossCurrencySwap::from_legs(floating(quarterly(kSpot, 4), 1e6),
                                                     FixedRateLeg::create(quarterly(kSpot, 4),
                                                                          time::DayCountFraction::Act360, 1e6, 0.02)
                                                         .value(),
                                                     "USD", "EUR", 0.92)
                            .value();
    EXPECT_EQ(fixed_quoted.fair_basis_spread(ctx).error().display(), "fair basis spread requires a floating quoted leg");
    EXPECT_EQ(CrossCurrencySwap::from_legs(floating(quarterly(kSpot, 4), 1e6), floating(quarterly(kSpot, 4), 1e6),
                                           "USD", "EUR", NAN)
                  .error()
                  .kind,
              XccyError::Kind::Invalid);
    EXPECT_EQ(eur_usd_swap().with_pay_index("EURIBOR").error().kind, XccyError::Kind::Invalid);
    auto swap = eur_usd_swap();
    EXPECT_EQ(swap.resolved().pay_key, CollateralSpec::cash("USD"));
    EXPECT_EQ(swap.with_collateral("EUR").resolved().pay_key, CollateralSpec::collateralized("USD", "EUR"));
    auto bad = CrossCurrencySwap::from_legs(floating(quarterly(kSpot, 4), 1e6), floating(quarterly(kSpot, 4), 1e6),
                                            "USD", "eur", 0.9)
                   .value();
    EXPECT_TRUE(testing_support::shows_designed_text(bad.npv(ctx).error().display(),
                                                    "no discount curve pinned for collateral eur-in-USD"));
}

TEST(CrossCurrencySwap, RiskRowsMatchBumps) {
    auto in = market();
    in.fixings = seasoned_rate_fixings(0.0431, 0.0201);
    in.fixings.insert(in.fixings.end(), {{"FX-EURUSD", ymd(2025, 10, 9), 1.071}, {"FX-EURUSD", kToday, 1.0869}});
    auto index = indices::FxIndex::for_pair(EUR, USD)->with_mtm_reset(calendars::lookup::lookup("GBLO").value(), 2);
    auto swap = eur_usd_swap(ymd(2025, 10, 13), 12).with_mtm_resetting(true).with_variable_leg(SpreadLeg::Pay)
                    .with_fx_index(index);
    expect_risk_matches_bumps(in, [&](const MarketContext& ctx) { return swap.npv(ctx).value(); });
    auto implied = eur_usd_swap().with_mtm_resetting(true).with_variable_leg(SpreadLeg::Pay);
    expect_risk_matches_bumps(market(), [&](const MarketContext& ctx) { return implied.npv(ctx).value(); });
}

TEST(CrossCurrencySwap, CouponsUnderWayReadTheirIndexFixings) {
    // Started in October: the SOFR pay coupon and the EURIBOR receive coupon
    // are under way, both paying on 2026-01-13.
    auto in = market();
    const auto swap = eur_usd_swap(ymd(2025, 10, 13), 12);
    const auto missing = swap.npv(in.context());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), market::PricingError::missing_rate_fixing("SOFR", ymd(2025, 10, 14)).display());
    auto allowing = in.context();
    allowing.allow_projected_past_resets = true;
    const auto projected_value = swap.npv(allowing);
    ASSERT_TRUE(projected_value) << projected_value.error().display();
    const double projected = projected_value->value();

    constexpr double sofr = 0.0431, euribor = 0.0201;
    in.fixings = seasoned_rate_fixings(sofr, euribor);
    const auto ctx = in.context();
    const auto fixed_value = swap.npv(ctx);
    ASSERT_TRUE(fixed_value) << fixed_value.error().display();
    const double fixed = fixed_value->value();
    // Independently: the pay coupon compounds the published days, then grows
    // on the SOFR curve from today; the receive coupon is the EURIBOR fixing
    // over its ACT/360 accrual. Allowing projection, each published day grows
    // at the curve's forward over as many days from today, and the EURIBOR
    // fixing is the index's fixing of today.
    const Date end = ymd(2026, 1, 13);
    const auto& usd = *ctx.resolve_discount(CollateralSpec::cash("USD")).value();
    const auto& eur = *ctx.resolve_discount(CollateralSpec::collateralized("EUR", "USD")).value();
    const auto& sofr_curve = *ctx.resolve_projection_by_index("SOFR").value().value();
    const auto& euribor_curve = *ctx.resolve_projection_by_index("EUR-EURIBOR-3M").value().value();
    double growth = 1.0, projected_growth = 1.0;
    for (std::size_t k = 0; k + 1 < in.fixings.size(); ++k) {
        const Date day = std::get<1>(in.fixings[k]);
        const Date next = k + 2 < in.fixings.size() ? std::get<1>(in.fixings[k + 1]) : kToday;
        growth *= 1.0 + sofr * static_cast<double>(next.serial() - day.serial()) / 360.0;
        projected_growth *= sofr_curve.discount(kToday).value() / sofr_curve.discount(kToday.add_days(next - day).value()).value();
    }
    const double on_curve = sofr_curve.discount(kToday).value() / sofr_curve.discount(end).value();
    const double pay_change = 1e7 * kSpotRate * (growth - projected_growth) * on_curve * usd.discount(end).value();
    const double tau = static_cast<double>(end.serial() - ymd(2025, 10, 13).serial()) / 360.0;
    // The missing EURIBOR fixing projected is the index's fixing of today,
    // spot 13 January for three months, over the coupon's accrual.
    const double euribor_today = (euribor_curve.discount(ymd(2026, 1, 13)).value() /
                                      euribor_curve.discount(ymd(2026, 4, 13)).value() -
                                  1.0) /
                                 (90.0 / 360.0);
    const double recv_projected = euribor_today * tau;
    const double recv_change = 1e7 * (euribor * tau - recv_projected) * eur.discount(end).value();
    const double fx = swap.fx_recv_to_pay(ctx).value().value();
    EXPECT_NEAR(fixed - projected, fx * recv_change - pay_change, 1e-7);

    // Explicit curves carry no fixings.
    const XccyCurves curves{&usd, &sofr_curve, &eur, &euribor_curve, std::nullopt};
    EXPECT_EQ(swap.npv_with_curves_proj_resets(curves, ActiveReal(fx)).error().display(),
              market::PricingError::missing_rate_fixing("SOFR", ymd(2025, 10, 14)).display() +
                  "; explicit curves carry no fixings: price in a MarketContext that holds it");

    // A leg without index has no fixing to read, unless projection is allowed.
    auto index_less = CrossCurrencySwap::from_legs(floating(quarterly(ymd(2025, 10, 13), 12), 1e7 * kSpotRate),
                                                   floating(quarterly(ymd(2025, 10, 13), 12), 1e7), "USD", "EUR",
                                                   1.0 / kSpotRate)
                          .value();
    EXPECT_EQ(index_less.npv(ctx).error().display(),
              "the pay leg of the USD/EUR cross-currency swap has a coupon under way from 2025-10-13, reset before the "
              "valuation date 2026-01-09, and no rate index to read its fixing from \u2014 name the leg's index "
              "(pay_index)");
    EXPECT_TRUE(index_less.npv(allowing));
    // A coupon starting today reads nothing.
    EXPECT_TRUE(CrossCurrencySwap::from_legs(floating(quarterly(kToday, 4), 1.0), floating(quarterly(kToday, 4), 1.0),
                                             "USD", "EUR", 1.0)
                    ->npv(market().context()));
}

}  // namespace
}  // namespace zadezozad::instruments
