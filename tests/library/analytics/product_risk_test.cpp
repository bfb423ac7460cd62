// One product's risk frame in a market context: the value the context gives,
// pillar and fixing rows from one sweep, and the refusals of a pricing error
// and of a recording already open on the thread.
#include <gtest/gtest.h>

#include <memory>

#include "../cashflows/leg_test_support.hpp"
#include "analytics/product_risk.hpp"
#include "cashflows/ibor_leg.hpp"

namespace zadezozad::analytics {
namespace {

using cashflows::testing::day;
using cashflows::testing::smooth_curve;

const Date kToday = day("2025-09-17");

market::MarketContext eur_context() {
    market::MarketContext ctx{kToday};
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"),
                         std::make_shared<curves::PiecewiseDiscountCurve>(smooth_curve(kToday, 0.02, 0.01)));
    EXPECT_TRUE(ctx.pin_projection("EUR-EURIBOR-3M", std::make_shared<curves::PiecewiseDiscountCurve>(
                                                         smooth_curve(kToday, 0.025, 0.01))));
    return ctx;
}

cashflows::IborLeg seasoned_leg() {
    std::vector<Date> schedule;
    for (int k = 0; k <= 8; ++k) schedule.push_back(day("2025-06-17").add_months(3 * k).value());
    return cashflows::IborLeg::create(schedule, cashflows::testing::ibor("EUR-EURIBOR-3M"),
                                      time::DayCountFraction::Act360, 1e6)
        .value();
}

TEST(ProductRiskFrame, ValueAndRowsComeFromOneSweep) {
    market::MarketContext ctx = eur_context();
    const auto leg = seasoned_leg();
    ctx.fixings_mut().insert(leg.index.fixing_key, day("2025-09-15"), 0.021, market::FixingProvenance::Published);
    auto frame = product_risk_frame(leg, ctx);
    ASSERT_TRUE(frame) << frame.error().display();
    EXPECT_EQ(frame->npv, ctx.npv(leg)->value());
    EXPECT_EQ(frame->valuation_date, kToday);
    bool fixing_row = false;
    for (const auto& row : frame->risk) fixing_row |= std::holds_alternative<market::MarketInputId::Fixing>(row.id.value);
    EXPECT_TRUE(fixing_row);
    EXPECT_EQ(frame->by_curve().size(), 2u);
}

TEST(ProductRiskFrame, PricingErrorsAndNestedRecordingsAreRefused) {
    const market::MarketContext ctx = eur_context();
    const auto leg = seasoned_leg();
    EXPECT_EQ(product_risk_frame(leg, ctx).error().display().rfind("trade pricing failed: no fixing for index "
                                                                   "EUR-EURIBOR-3M on reset date 2025-09-15",
                                                                   0),
              0u);
    auto nested = with_recording_tape([&](Tape&) { return product_risk_frame(leg, ctx); });
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->error().display(),
              "with_recording_tape: a recording is already open on this thread \u2014 recordings do not nest");
}

}  // namespace
}  // namespace zadezozad::analytics
