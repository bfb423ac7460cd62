// The index-wired legs valued through a market context: the context's curves
// and fixings give the explicit value exactly, and a past reset with no stored
// fixing is refused unless the context allows projecting it.
#include <gtest/gtest.h>

#include <memory>

#include "cashflows/ibor_leg.hpp"
#include "cashflows/overnight_leg.hpp"
#include "leg_test_support.hpp"
#include "market/market_context.hpp"

namespace zadezozad::cashflows::testing {
namespace {

const Date kToday = day("2025-09-17");

std::vector<Date> quarterly(Date start, int count) {
    std::vector<Date> out;
    for (int k = 0; k <= count; ++k) out.push_back(start.add_months(3 * k).value());
    return out;
}

struct LegMarket {
    std::shared_ptr<const curves::PiecewiseDiscountCurve> disc =
        std::make_shared<curves::PiecewiseDiscountCurve>(smooth_curve(kToday, 0.03, 0.01));
    std::shared_ptr<const curves::PiecewiseDiscountCurve> proj =
        std::make_shared<curves::PiecewiseDiscountCurve>(smooth_curve(kToday, 0.034, 0.008));
    market::MarketContext ctx{kToday};

    LegMarket() {
        ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"), disc);
        ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"), disc);
        EXPECT_TRUE(ctx.pin_projection("EUR-EURIBOR-3M", proj));
        EXPECT_TRUE(ctx.pin_projection("USD-SOFR", proj));
    }
};

// Started in June, so the current coupon's reset is already past.
IborLeg seasoned_euribor() {
    return IborLeg::create(quarterly(day("2025-06-17"), 12), ibor("EUR-EURIBOR-3M"), DayCountFraction::Act360, 1e6)
        .value();
}
OvernightLeg seasoned_sofr() {
    return OvernightLeg::create(quarterly(day("2025-08-18"), 8), overnight("USD-SOFR"), fixing::Compound{},
                                DayCountFraction::Act360, 1e6)
        .value();
}

TEST(LegContextPricing, ContextValueEqualsTheExplicitValue) {
    LegMarket m;
    const IborLeg ibor_leg = seasoned_euribor();
    for (Date d : ibor_leg.fixing_dates()) {
        if (d < kToday) m.ctx.fixings_mut().insert(ibor_leg.index.fixing_key, d, 0.021, market::FixingProvenance::Published);
    }
    auto value = m.ctx.npv(ibor_leg);
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ(value->value(), ibor_leg.npv(*m.disc, m.proj.get(), m.ctx.fixings.get()).value());

    const OvernightLeg sofr_leg = seasoned_sofr();
    for (Date d : sofr_leg.elapsed_observation_dates(kToday)) {
        m.ctx.fixings_mut().insert(sofr_leg.index.fixing_key, d, 0.043, market::FixingProvenance::Published);
    }
    auto sofr_value = m.ctx.npv(sofr_leg);
    ASSERT_TRUE(sofr_value) << sofr_value.error().display();
    EXPECT_EQ(sofr_value->value(), sofr_leg.npv(*m.disc, m.proj.get(), m.ctx.fixings.get()).value());
}

TEST(LegContextPricing, AMissingPastFixingIsRefusedUnlessProjectionIsAllowed) {
    LegMarket m;
    const IborLeg ibor_leg = seasoned_euribor();
    EXPECT_EQ(m.ctx.npv(ibor_leg).error().display(),
              "no fixing for index EUR-EURIBOR-3M on reset date 2025-09-15, which is already past — feed it into the "
              "fixing store, or call allow_projected_past_resets() to project it off the curve");
    EXPECT_EQ(m.ctx.npv(seasoned_sofr()).error().kind, market::PricingError::Kind::MissingRateFixing);
    m.ctx.allow_projected_past_resets = true;
    auto projected = m.ctx.npv(ibor_leg);
    ASSERT_TRUE(projected);
    EXPECT_EQ(projected->value(), ibor_leg.npv(*m.disc, m.proj.get(), m.ctx.fixings.get()).value());
}

TEST(LegContextPricing, SingleCurveProjectsOffTheDiscountCurveAndMissingCurvesAreNamed) {
    LegMarket m;
    m.ctx.single_curve = true;
    m.ctx.allow_projected_past_resets = true;
    const IborLeg ibor_leg = seasoned_euribor();
    EXPECT_EQ(m.ctx.npv(ibor_leg)->value(), ibor_leg.npv(*m.disc, nullptr, m.ctx.fixings.get()).value());
    EXPECT_NE(m.ctx.npv(ibor_leg)->value(), ibor_leg.npv(*m.disc, m.proj.get(), m.ctx.fixings.get()).value());

    market::MarketContext bare{kToday};
    EXPECT_EQ(bare.npv(ibor_leg).error().kind, market::PricingError::Kind::MissingDiscount);
}

}  // namespace
}  // namespace zadezozad::cashflows::testing
