#include <gtest/gtest.h>

#include "../instruments/financing/financing_test_support.hpp"
#include "analytics/rolled_fixings.hpp"
#include "cashflows/projected_past_fixing.hpp"
#include "market/security_prices.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::analytics {
namespace {

using namespace instruments::testing;

constexpr const char* kId = "US91282CJJ18";

// Delivered on the 14th, paid on the 19th: a roll past the delivery reads the
// price fixed that day, which only the roll that knows the forward can give.
instruments::BondForward delivered_then_paid() {
    instruments::BondForward f = forward_on(treasury(), "2025-03-14");
    f.settle_date = day("2025-03-19");
    return f;
}

// A funding leg on an index of its own, its fixing at the start of the
// period under way missing and past resets allowed: the fixing is the
// index's projection of that day from the curve's date, paid over the whole
// accrual as a stored print is (the leg's projection from today alone would
// accrue the elapsed month at nothing), and a roll stores it at that rate
// rather than project it again from the rolled date.
TEST(TotalReturnSwapRolls, AMissingFundingFixingIsTheStoredPrintItStandsFor) {
    FinancingMarket m;
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    const Date start = day("2025-02-12");
    auto terms = trs_terms(dates({"2025-02-12", "2025-05-12", "2025-08-12"}));
    terms.funding_index = sofr;
    const auto swap = instruments::BondTotalReturnSwap::create(treasury(), terms).value();
    ASSERT_TRUE(m.ctx.pin_projection("USD-SOFR", std::make_shared<curves::PiecewiseDiscountCurve>(
                                                     zero_curve(kFinancingToday, 0.03, 0.02))));
    market::MarketContext gap = m.ctx;
    gap.allow_projected_past_resets = true;
    const double rate = cashflows::projected_past_fixing(sofr, start, **gap.resolve_projection_by_index(sofr).value())
                            ->value();
    market::MarketContext stored = m.ctx;
    stored.fixings_mut().insert(sofr, start, rate, market::FixingProvenance::Published);
    ASSERT_TRUE(swap.npv(gap)) << swap.npv(gap).error().display();
    EXPECT_NEAR(swap.npv(gap)->value(), swap.npv(stored)->value(), 1e-7);

    const Date to = day("2025-03-13");
    market::MarketContext rolled = gap.roll_to(to, market::RollMode::Rigid).value();
    ASSERT_TRUE(synthesize_projected_resets(products::AnyInstrument(swap), gap, rolled));
    EXPECT_EQ(rolled.fixings->get(sofr, start), rate);
    EXPECT_NEAR(swap.npv(rolled)->value(), swap.npv(stored.roll_to(to, market::RollMode::Rigid).value())->value(),
                1e-7);
    // A print stored stays as it is.
    market::MarketContext kept = stored.roll_to(to, market::RollMode::Rigid).value();
    ASSERT_TRUE(synthesize_projected_resets(products::AnyInstrument(swap), stored, kept));
    EXPECT_EQ(kept.fixings->get(sofr, start), rate);
}

TEST(BondForwardRolls, TheRollStoresTheDeliveryPriceTheSettlementReads) {
    FinancingMarket m;
    const instruments::BondForward f = delivered_then_paid();
    market::MarketContext rolled = m.ctx.roll_to(day("2025-03-17"), market::RollMode::Rigid).value();
    ASSERT_FALSE(f.npv(rolled));
    ASSERT_TRUE(synthesize_forward_price(f, m.ctx, rolled));
    const double price = f.delivery_price(m.ctx)->value();
    EXPECT_EQ(rolled.fixings->get(kId, day("2025-03-14")), price);
    EXPECT_FALSE(rolled.fixings->is_published(kId, day("2025-03-14")));
    EXPECT_NEAR(f.settlement_amount(rolled)->value(), f.settlement_amount(m.ctx)->value(), 1e-8);

    // A delivery on the rolled date itself is priced there, not stored.
    market::MarketContext short_roll = m.ctx.roll_to(day("2025-03-14"), market::RollMode::Rigid).value();
    ASSERT_TRUE(synthesize_forward_price(f, m.ctx, short_roll));
    EXPECT_FALSE(short_roll.fixings->get(kId, day("2025-03-14")));
}

TEST(BondForwardRolls, ThePriceStoredForTheDeliveryDayIsThatCloseS) {
    FinancingMarket m;
    const instruments::BondForward due = forward_on(treasury(), "2025-03-12");
    const double accrued = due.bond.accrued_amount(kFinancingToday);
    ASSERT_TRUE(market::write_security_price(m.ctx.fixings_mut(), kId, kFinancingToday, 97.0,
                                             market::FixingProvenance::Published));
    EXPECT_EQ(due.delivery_price(m.ctx)->value(), 97.0);
    EXPECT_NEAR(due.settlement_amount(m.ctx)->value(), 1e6 / 100.0 * (97.0 + accrued - 98.0 - accrued), 1e-8);
}

TEST(BondForwardRolls, ADeliveryInsideTheWindowNeedsItsDaysPublishedPrice) {
    FinancingMarket m;
    const Date from = kFinancingToday;
    market::MarketContext close = m.ctx.roll_to(day("2025-03-19"), market::RollMode::Rigid).value();
    instruments::BondForward f = delivered_then_paid();
    // Settled on the close: the price of the 14th must have been published.
    market::MarketContext realised = close;
    ASSERT_TRUE(synthesize_forward_price(f, m.ctx, realised));
    const auto refused = ready_delivery_price(f, from, close, realised);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("delivers on 2025-03-14"), std::string::npos);
    ASSERT_TRUE(market::write_security_price(realised.fixings_mut(), kId, day("2025-03-14"), 99.0,
                                             market::FixingProvenance::Published));
    EXPECT_TRUE(ready_delivery_price(f, from, close, realised));
    // Paid after the close, it is not the window's cash: nothing is asked.
    f.settle_date = day("2025-03-20");
    market::MarketContext unpaid = close;
    EXPECT_TRUE(ready_delivery_price(f, from, close, unpaid));
    // Delivered on the close: priced on it.
    const instruments::BondForward on_close = forward_on(treasury(), "2025-03-19");
    market::MarketContext at_close = close;
    ASSERT_TRUE(ready_delivery_price(on_close, from, close, at_close));
    EXPECT_EQ(at_close.fixings->get(kId, day("2025-03-19")), on_close.delivery_price(close)->value());
}

// Curves composed for one trade and dropped before the next one's is made
// often share an address: a roll's cache of projected rates must never give
// the second curve the first one's rate.
TEST(ProjectedRatesOfARoll, ADroppedCurveLendsNoRateToOneMadeAfterIt) {
    const std::string sofr = indices::registry::canonical_fixing_key("USD-SOFR");
    const Date reset = day("2025-03-10");
    ProjectedRates rates;
    auto first = std::make_shared<const curves::PiecewiseDiscountCurve>(zero_curve(kFinancingToday, 0.03, 0.0));
    const auto low = rates.rate(first, sofr, reset);
    first.reset();
    for (int k = 0; k < 8; ++k) {
        const double level = 0.05 + 0.001 * k;
        const curves::SharedCurve next =
            std::make_shared<const curves::PiecewiseDiscountCurve>(zero_curve(kFinancingToday, level, 0.0));
        const auto own = cashflows::projected_fixing(sofr, reset, *next);
        ASSERT_TRUE(own && low);
        EXPECT_EQ(rates.rate(next, sofr, reset), own->value());
        EXPECT_NE(*low, own->value());
    }
}

}  // namespace
}  // namespace zadezozad::analytics
