#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../../designed_text.hpp"
#include "financing_test_support.hpp"
#include "instruments/financing/bond_total_return_swap.hpp"
#include "statics/fx/exchange_rate.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

BondTotalReturnSwap swap(std::vector<Date> schedule, double margin = 0.001, bool pay = false) {
    auto terms = trs_terms(std::move(schedule), margin);
    terms.pay_total_return = pay;
    return BondTotalReturnSwap::create(treasury(), std::move(terms)).value();
}

const std::vector<Date> kQuarters = dates({"2025-03-12", "2025-06-12", "2025-09-12", "2025-12-12", "2026-03-12"});

TEST(BondTotalReturnSwap, FairMarginZeroesTheValueForEitherSide) {
    FinancingMarket m;
    const double fair = swap(kQuarters).fair_margin(m.ctx)->value();
    EXPECT_EQ(swap(kQuarters, 0.02, true).fair_margin(m.ctx)->value(), fair);
    EXPECT_NEAR(swap(kQuarters, fair).npv(m.ctx)->value(), 0.0, 1e-6);
    const double receiver = swap(kQuarters).npv(m.ctx)->value();
    EXPECT_NE(receiver, 0.0);
    EXPECT_EQ(swap(kQuarters, 0.001, true).npv(m.ctx)->value(), -receiver);
}

// The first period holds the bond from the swap's start, so a start before
// the bond's issue date is refused; one on it is built.
TEST(BondTotalReturnSwap, RefusesAStartBeforeTheBondsIssueDate) {
    const auto early = BondTotalReturnSwap::create(treasury(), trs_terms(dates({"2023-11-14", "2024-02-14"})));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().display(), "bond US91282CJJ18: the total-return swap's start 2023-11-14 is before the "
                                       "bond's issue date 2023-11-15: the bond does not yet exist to hold");
    EXPECT_TRUE(BondTotalReturnSwap::create(treasury(), trs_terms(dates({"2023-11-15", "2024-02-15"}))));
}

// One period ending on the 15 May coupon date: the coupon is that period's,
// paid at the period end with the change in dirty value from the initial
// clean price plus the accrued at the start.
TEST(BondTotalReturnSwap, ReturnLegOfOnePeriodEndingOnACoupon) {
    FinancingMarket m;
    const BondTotalReturnSwap one = swap(dates({"2025-03-12", "2025-05-15"}));
    const auto& repo = *m.ctx.resolve_repo("GC:USD").value();
    const auto& disc = *m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
    const Date end = day("2025-05-15");
    const double end_clean = one.bond().forward_clean_price_from(end, disc, &repo)->value();
    const double coupon = 100.0 * 0.045 / 2.0;
    const double start_dirty = 98.5 + one.bond().accrued_amount(day("2025-03-12"));
    EXPECT_NEAR(*one.funded_notional(), 1e7 * start_dirty / 100.0, 1e-6);
    const double expected = 1e7 / 100.0 * (end_clean - start_dirty + coupon) * disc.discount(end).value();
    EXPECT_NEAR(one.return_leg_npv(m.ctx, repo)->value(), expected, 1e-6);
}

// The first period holds the bond bought for settlement on the swap's start,
// whatever the bond's settlement lag: on a bond going ex seven days before
// its 15 May coupon, a swap started 7 May holds that coupon and one started
// on the ex date, 8 May, does not, starting at that day's (negative) accrued.
TEST(BondTotalReturnSwap, FirstPeriodHoldsWhatItsStartSettlesInto) {
    FinancingMarket m;
    auto lagged = treasury_static();
    lagged.settlement_days = 1;
    lagged.ex_div = bonds::ExDivRule{7, bonds::ExDivDayType::Calendar};
    const FixedRateBond bond = FixedRateBond::try_from_static(lagged).value();
    const auto& repo = *m.ctx.resolve_repo("GC:USD").value();
    const auto& disc = *m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
    const Date end = day("2025-06-12");
    const double end_dirty = bond.forward_dirty_price_from(end, disc, &repo)->value();
    const double coupon = 100.0 * 0.045 / 2.0 * repo.discount(day("2025-05-15")).value() / repo.discount(end).value();
    for (const auto& [start, held] : {std::pair{"2025-05-07", 1.0}, std::pair{"2025-05-08", 0.0}}) {
        EXPECT_EQ(bond.is_ex_div(day(start)), held == 0.0) << start;
        const auto swap = BondTotalReturnSwap::create(bond, trs_terms(dates({start, "2025-06-12"}))).value();
        const double start_dirty = 98.5 + bond.accrued_amount(day(start));
        EXPECT_NEAR(*swap.funded_notional(), 1e7 * start_dirty / 100.0, 1e-6);
        const double expected = 1e7 / 100.0 * (end_dirty + held * coupon - start_dirty) * disc.discount(end).value();
        EXPECT_NEAR(swap.return_leg_npv(m.ctx, repo)->value(), expected, 1e-6) << start;
    }
    EXPECT_LT(bond.accrued_amount(day("2025-05-08")), 0.0);
}

// The 15 May coupon of a period to 12 June: paid on its own date, or at the
// period end grown on the repo curve from its payment date, as a holder
// financing the bond on repo earns it.
TEST(BondTotalReturnSwap, CouponsOnTheirOwnDatesOrCarriedToThePeriodEnd) {
    FinancingMarket m;
    const auto& repo = *m.ctx.resolve_repo("GC:USD").value();
    const auto& disc = *m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
    auto terms = trs_terms(dates({"2025-03-12", "2025-06-12"}));
    const double at_end = BondTotalReturnSwap::create(treasury(), terms).value().return_leg_npv(m.ctx, repo)->value();
    terms.coupons_on_own_dates = true;
    const double own = BondTotalReturnSwap::create(treasury(), terms).value().return_leg_npv(m.ctx, repo)->value();
    const Date paid = day("2025-05-15");
    const Date end = day("2025-06-12");
    const double coupon = 1e7 * 0.045 / 2.0;
    const double carried = repo.discount(paid).value() / repo.discount(end).value() * disc.discount(end).value();
    EXPECT_NEAR(at_end - own, coupon * (carried - disc.discount(paid).value()), 1e-6);
    EXPECT_NE(at_end, own);
}

TEST(BondTotalReturnSwap, SeasonedPeriods) {
    FinancingMarket m;
    const auto& repo = *m.ctx.resolve_repo("GC:USD").value();
    // Ended periods count nothing.
    EXPECT_EQ(swap(dates({"2024-11-12", "2025-02-12"})).return_leg_npv(m.ctx, repo)->value(), 0.0);
    // A later period that reset in the past starts at the price stored for
    // its reset; without one it is refused naming the security and the date.
    const auto refused = swap(dates({"2024-12-12", "2025-02-12", "2025-05-12"})).npv(m.ctx);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("the total-return period resetting on 2025-02-12 started before the "
                                             "valuation date 2025-03-12 and no price of security US91282CJJ18 is "
                                             "stored for 2025-02-12"),
              std::string::npos)
        << refused.error().display();
    // So does a first period under way whose start price was not traded.
    auto open = trs_terms(dates({"2025-02-12", "2025-05-12"}));
    open.initial_price.reset();
    EXPECT_NE(BondTotalReturnSwap::create(treasury(), open).value().npv(m.ctx).error().display().find(
                  "no price of security US91282CJJ18 is stored for 2025-02-12"),
              std::string::npos);
    EXPECT_FALSE(BondTotalReturnSwap::create(treasury(), trs_terms(dates({"2025-03-12"}))));
    EXPECT_FALSE(BondTotalReturnSwap::create(treasury(), trs_terms(dates({"2025-06-12", "2025-03-12"}))));
}

// Seasoned in its second or third period, the swap starts the period under
// way at the price stored for its reset: the return is the bond's from that
// price (its 15 May coupon carried on repo to the period end), the funding
// lends its dirty value there at the rate the index fixed; the later period
// starts at the forward price and funds at the projected rate.
TEST(BondTotalReturnSwap, LaterPeriodsStartAtTheirStoredResetPrices) {
    FinancingMarket m;
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    ASSERT_TRUE(m.ctx.pin_projection("USD-SOFR", std::make_shared<curves::PiecewiseDiscountCurve>(
                                                     zero_curve(kFinancingToday, 0.042, 0.0))));
    const Date reset = day("2025-02-20");
    const Date end = day("2025-05-20");
    const Date last = day("2025-08-20");
    m.ctx.fixings_mut().insert(sofr, reset, 0.041, market::FixingProvenance::Published);
    m.ctx.fixings_mut().insert("US91282CJJ18", reset, 99.10, market::FixingProvenance::Published);
    const auto& repo = *m.ctx.resolve_repo("GC:USD").value();
    const auto& disc = *m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
    const auto& proj = *m.ctx.resolve_projection_by_index(sofr).value().value();
    const FixedRateBond bond = treasury();
    const double q = 1e7 / 100.0;
    const double margin = 0.001;
    const double start = 99.10 + bond.accrued_amount(reset);
    const double at_end = bond.forward_dirty_price_from(end, disc, &repo)->value();
    const double at_last = bond.forward_dirty_price_from(last, disc, &repo)->value();
    const double coupon = 100.0 * 0.045 / 2.0 * repo.discount(day("2025-05-15")).value() / repo.discount(end).value();
    const double under_way = q * (at_end + coupon - start - start * (0.041 + margin) * 89.0 / 360.0) *
                             disc.discount(end).value();
    const double projected = proj.discount(end).value() / proj.discount(last).value() - 1.0;
    const double later = q * (at_last - at_end - at_end * (projected + margin * 92.0 / 360.0)) * disc.discount(last).value();
    for (const auto& schedule : {dates({"2024-11-20", "2025-02-20", "2025-05-20", "2025-08-20"}),
                                 dates({"2024-08-20", "2024-11-20", "2025-02-20", "2025-05-20", "2025-08-20"})}) {
        auto terms = trs_terms(schedule, margin);
        terms.funding_index = sofr;
        const auto value = BondTotalReturnSwap::create(bond, terms).value().npv(m.ctx);
        ASSERT_TRUE(value) << value.error().display();
        EXPECT_NEAR(value->value(), under_way + later, 1e-6);
    }
}

// The first period under way: the return leg starts from the initial price,
// the funding leg pays the rate its index fixed at the period start.
TEST(BondTotalReturnSwap, FirstPeriodUnderWayPaysItsStoredFixing) {
    FinancingMarket m;
    auto terms = trs_terms(dates({"2025-02-12", "2025-05-12", "2025-08-12"}));
    const auto bare = BondTotalReturnSwap::create(treasury(), terms).value();
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    // No index of its own: the funding curve is cash in USD, which its recipe
    // projects SOFR off, so the period compounds SOFR's stored fixings.
    EXPECT_EQ(bare.npv(m.ctx).error().pricing, market::PricingError::missing_rate_fixing(sofr, day("2025-02-12")));
    terms.funding_index = sofr;
    const auto indexed = BondTotalReturnSwap::create(treasury(), terms).value();
    ASSERT_TRUE(m.ctx.pin_projection("USD-SOFR", std::make_shared<curves::PiecewiseDiscountCurve>(
                                                     zero_curve(kFinancingToday, 0.042, 0.0))));
    EXPECT_EQ(indexed.npv(m.ctx).error().pricing, market::PricingError::missing_rate_fixing(sofr, day("2025-02-12")));
    market::MarketContext projected = m.ctx;
    projected.allow_projected_past_resets = true;
    EXPECT_TRUE(bare.npv(projected) && indexed.npv(projected));

    const auto value_at = [&](double fixing) {
        market::MarketContext ctx = m.ctx;
        ctx.fixings = std::make_shared<market::FixingStore>();
        ctx.fixings_mut().insert(sofr, day("2025-02-12"), fixing, market::FixingProvenance::Published);
        return indexed.npv(ctx).value().value();
    };
    const double tau = 89.0 / 360.0;
    const double df = m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value()->discount(day("2025-05-12")).value();
    EXPECT_NEAR(value_at(0.043) - value_at(0.044), *indexed.funded_notional() * 0.001 * tau * df, 1e-6);
    EXPECT_EQ(indexed.fair_margin(m.ctx).error().pricing.kind, market::PricingError::Kind::MissingRateFixing);
}

// Without an index and on a funding curve no overnight index is known to
// project, no print says what the period under way compounds: refused, or,
// allowed to project, it pays the curve's forward over a period as long as
// its own from the curve's date, never its elapsed month at nothing.
TEST(BondTotalReturnSwap, FirstPeriodUnderWayOffAnUnknownCurveProjectsItsWholeLength) {
    FinancingMarket m;
    m.ctx.recipes.reset();
    auto terms = trs_terms(dates({"2025-02-12", "2025-05-12", "2025-08-12"}));
    const auto bare = BondTotalReturnSwap::create(treasury(), terms).value();
    ASSERT_FALSE(bare.npv(m.ctx));
    market::MarketContext projected = m.ctx;
    projected.allow_projected_past_resets = true;
    const auto value = bare.npv(projected);
    ASSERT_TRUE(value) << value.error().display();
    // The same swap funded on an index projected off the same curve, its
    // fixing of the period's start stored at that forward: 89 days, as long
    // as the period, from today.
    const auto funding = m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
    const double forward =
        (funding->discount(kFinancingToday).value() / funding->discount(day("2025-06-09")).value() - 1.0) * 360.0 / 89.0;
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    terms.funding_index = sofr;
    market::MarketContext stored = m.ctx;
    ASSERT_TRUE(stored.pin_projection("USD-SOFR", funding));
    stored.fixings_mut().insert(sofr, day("2025-02-12"), forward, market::FixingProvenance::Published);
    EXPECT_NEAR(value->value(), BondTotalReturnSwap::create(treasury(), terms).value().npv(stored)->value(), 1e-7);
}

// Without an index the funding leg projects off its discount curve; where that
// curve is SOFR's own, the period under way compounds SOFR's stored fixings
// from its start to today (17 February 2025 is a SOFR holiday) and grows on
// the curve from there.
TEST(BondTotalReturnSwap, FirstPeriodUnderWayOffTheDiscountCurveCompoundsItsOvernightFixings) {
    FinancingMarket m;
    const auto funding = m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
    ASSERT_TRUE(m.ctx.pin_projection("USD-SOFR", funding));
    const auto swap = BondTotalReturnSwap::create(treasury(), trs_terms(dates({"2025-02-12", "2025-05-12"}))).value();
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    EXPECT_EQ(swap.npv(m.ctx).error().pricing, market::PricingError::missing_rate_fixing(sofr, day("2025-02-12")));

    std::vector<Date> days;
    for (Date d = day("2025-02-12"); d < kFinancingToday; d = *d.add_days(1)) {
        if (d.weekday() != Weekday::Saturday && d.weekday() != Weekday::Sunday && d != day("2025-02-17")) {
            days.push_back(d);
        }
    }
    const auto value_at = [&](double fixing, std::optional<double> today = std::nullopt) {
        market::MarketContext ctx = m.ctx;
        ctx.fixings = std::make_shared<market::FixingStore>();
        for (Date d : days) ctx.fixings_mut().insert(sofr, d, fixing, market::FixingProvenance::Published);
        if (today) ctx.fixings_mut().insert(sofr, kFinancingToday, *today, market::FixingProvenance::Published);
        return swap.npv(ctx).value().value();
    };
    const auto growth = [&](double fixing) {
        double g = 1.0;
        for (std::size_t i = 0; i < days.size(); ++i) {
            const Date next = i + 1 < days.size() ? days[i + 1] : kFinancingToday;
            g *= 1.0 + fixing * static_cast<double>(next.serial() - days[i].serial()) / 360.0;
        }
        return g;
    };
    // The receiver of the total return pays the funding, paid at the period
    // end and grown there from today on the funding curve itself.
    EXPECT_NEAR(value_at(0.043) - value_at(0.044), *swap.funded_notional() * (growth(0.044) - growth(0.043)), 1e-6);
    // Today's fixing, once stored, is realised too: at the curve's own
    // overnight rate it changes nothing.
    const double overnight = (funding->discount(kFinancingToday).value() / funding->discount(day("2025-03-13")).value() -
                              1.0) * 360.0;
    EXPECT_NEAR(value_at(0.043, overnight), value_at(0.043), 1e-7);
    EXPECT_GT(value_at(0.043), value_at(0.043, overnight + 0.01));
}

// Funding in EUR: every bond amount converts at the pair's fixing of its
// date, projected as the forward for that fixing's value date (two TARGET
// days later, none of them a holiday here) on the pair's curves under the
// funding's collateral (not the bond currency's own); a period start already
// past takes the stored fixing.
TEST(BondTotalReturnSwap, CrossCurrencyFundingConvertsAtThePairsForwardsAndFixings) {
    FinancingMarket m;
    m.ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"),
                           std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kFinancingToday, 0.025, 0.0)));
    const auto eur = [](std::vector<Date> schedule) {
        auto terms = trs_terms(std::move(schedule));
        terms.funding_collateral = recipes::CollateralSpec::cash("EUR");
        return BondTotalReturnSwap::create(treasury(), std::move(terms)).value();
    };
    EXPECT_TRUE(testing_support::shows_designed_text(eur(kQuarters).npv(m.ctx).error().display(),
                                                    "bond TRS pricing failed: no discount curve pinned for collateral "
                                                    "USD-in-EUR"));
    m.ctx.pin_discount_arc(recipes::CollateralSpec::collateralized("USD", "EUR"),
                           std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kFinancingToday, 0.041, 0.0)));
    EXPECT_EQ(eur(kQuarters).npv(m.ctx).error().display(),
              "bond TRS FX conversion failed: no FX conversion path from USD to EUR");
    m.ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.08).value());
    const auto value = eur(kQuarters).npv(m.ctx);
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ(eur(kQuarters).funding_ccy(), "EUR");
    const auto pair = market::FxPairMarket::resolve(m.ctx, time::Currency::of("USD"), time::Currency::of("EUR"), "EUR");
    const auto value_dates = dates({"2025-03-14", "2025-06-16", "2025-09-16", "2025-12-16", "2026-03-16"});
    for (std::size_t i = 0; i < kQuarters.size(); ++i) {
        EXPECT_EQ(eur(kQuarters).fx_forward(m.ctx, kQuarters[i])->value(), pair->forward(value_dates[i]).value());
    }

    const auto started = dates({"2025-02-12", "2025-05-12"});
    const Date start = started.front();
    EXPECT_EQ(eur(started).fx_forward(m.ctx, start).error().pricing,
              market::PricingError::missing_fx_fixing("FX-USDEUR", start));
    // Allowed, the missing start is projected at today's rate.
    m.ctx.allow_projected_past_resets = true;  // the funding leg names no index
    EXPECT_EQ(eur(started).fx_forward(m.ctx, start)->value(), pair->forward(kFinancingToday).value());
    EXPECT_TRUE(eur(started).npv(m.ctx));
    // Stored under the reversed pair, it is read inverted, the flag or not.
    m.ctx.fixings_mut().insert("FX-EURUSD", start, 1.0 / 0.95, market::FixingProvenance::Published);
    EXPECT_NEAR(eur(started).fx_forward(m.ctx, start)->value(), 0.95, 1e-15);
}

// Recorded repo-pillar risk of the value against central bumps.
TEST(BondTotalReturnSwap, RecordedRepoRiskMatchesBumps) {
    FinancingMarket m;
    const BondTotalReturnSwap s = swap(kQuarters);
    expect_repo_risk_matches_bumps(m.ctx, [&](const market::MarketContext& ctx) { return s.npv(ctx).value(); });
}

}  // namespace
}  // namespace zadezozad::instruments
