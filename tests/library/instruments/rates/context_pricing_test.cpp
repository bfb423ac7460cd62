// Rate instruments priced through a market context: the context resolves
// their curves and fixings and gives the same value as the explicit calls.
#include <gtest/gtest.h>

#include <memory>

#include "instruments/rates/fra/forward_rate_agreement.hpp"
#include "instruments/rates/future/rate_future.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"
#include "instruments/rates/swaps/zero_coupon_swap.hpp"
#include "market/market_context.hpp"
#include "rate_test_support.hpp"
#include "../../designed_text.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

const Date kToday = day("2025-09-17");

struct Market {
    std::shared_ptr<const curves::PiecewiseDiscountCurve> disc =
        std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kToday, 0.03, 0.01));
    std::shared_ptr<const curves::PiecewiseDiscountCurve> proj =
        std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(kToday, 0.033, 0.012));
    market::MarketContext ctx{kToday};

    Market() {
        ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"), disc);
        EXPECT_TRUE(ctx.pin_projection("EUR-EURIBOR-6M", proj));
        EXPECT_TRUE(ctx.pin_projection("EUR-EURIBOR-3M", proj));
    }
};

std::vector<Date> every_months(Date start, int months, int count) {
    std::vector<Date> out;
    for (int k = 0; k <= count; ++k) out.push_back(start.add_months(months * k).value());
    return out;
}

// A 5Y EURIBOR 6M swap that started in March: its current coupon fixed in March.
VanillaSwap seasoned_swap() {
    const Date start = day("2025-03-14");
    auto legs = SwapLegs::create(every_months(start, 12, 5), every_months(start, 6, 10), dcf("30/360"),
                                 dcf("ACT/360"), 0.025, SwapSide::Payer, std::nullopt, 1e6, ibor("EUR-EURIBOR-6M"))
                    .value();
    return VanillaSwap(std::move(legs), "EUR", ibor("EUR-EURIBOR-6M"), start, day("2030-03-14"));
}

TEST(RateContextPricing, ContextValuesEqualTheExplicitOnes) {
    Market m;
    const VanillaSwap swap = seasoned_swap();
    m.ctx.fixings_mut().insert("EUR-EURIBOR-6M", day("2025-09-11"), 0.021, market::FixingProvenance::Published);
    ASSERT_TRUE(m.ctx.npv(swap));
    EXPECT_EQ(m.ctx.npv(swap)->value(), swap.npv(*m.disc, m.proj.get(), m.ctx.fixings.get())->value());
    const auto fra = ForwardRateAgreement::create(ibor("EUR-EURIBOR-3M"), 1e6, 0.03, day("2025-12-17"),
                                                  day("2026-03-17"), SwapSide::Payer, dcf("ACT/360"))
                         .value();
    ASSERT_TRUE(m.ctx.npv(fra));
    EXPECT_EQ(m.ctx.npv(fra)->value(), fra.npv_with(*m.disc, m.proj.get(), nullptr).value());
    const auto zcs = ZeroCouponSwap::create(std::nullopt, ibor("EUR-EURIBOR-3M"), every_months(kToday, 3, 8), 1e6,
                                            SwapSide::Payer, time::AccrualCompounding::Compounded,
                                            dcf("ACT/365.FIXED"), dcf("ACT/360"), "EUR")
                         .value();
    // Its first reset, two business days before today, is past: the context
    // refuses it until the fixing is fed, then prices it as the explicit call
    // does, at par.
    const auto unfed = m.ctx.npv(zcs);
    ASSERT_FALSE(unfed);
    EXPECT_EQ(unfed.error().display(),
              "no fixing for index EUR-EURIBOR-3M on reset date 2025-09-15, which is already past — feed it into the "
              "fixing store, or call allow_projected_past_resets() to project it off the curve");
    m.ctx.fixings_mut().insert("EUR-EURIBOR-3M", day("2025-09-15"), 0.021, market::FixingProvenance::Published);
    const auto fed = m.ctx.npv(zcs);
    ASSERT_TRUE(fed) << fed.error().display();
    EXPECT_EQ(fed->value(), zcs.npv_with(*m.disc, m.proj.get(), m.ctx.fixings.get())->value());
    EXPECT_NEAR(fed->value(), 0.0, 1e-6);
}

TEST(RateContextPricing, MissingCurvesAndPastFixingsNameWhatIsMissing) {
    Market m;
    const VanillaSwap swap = seasoned_swap();
    EXPECT_EQ(m.ctx.npv(swap).error().display(),
              "no fixing for index EUR-EURIBOR-6M on reset date 2025-09-11, which is already past — feed it into the "
              "fixing store, or call allow_projected_past_resets() to project it off the curve");
    m.ctx.allow_projected_past_resets = true;
    EXPECT_TRUE(m.ctx.npv(swap));
    VanillaSwap collateralised = swap;
    collateralised.collateral = "USD";
    EXPECT_EQ(m.ctx.npv(collateralised).error().kind, market::PricingError::Kind::MissingDiscount);
    const auto fut = RateFuture::create("EUR", "EUR-EURIBOR-1M", 1.0, 1e6, 0.25, 97.0, day("2025-12-17"),
                                        day("2026-03-17"), SwapSide::Receiver, dcf("ACT/360"))
                         .value();
    EXPECT_TRUE(testing_support::shows_designed_text(m.ctx.npv(fut).error().display(),
                                                    "no projection curve pinned for index EUR-EURIBOR-1M"));
}

// Single-curve mode: every rate instrument projects off the discount curve.
TEST(RateContextPricing, SingleCurveContextsProjectOffDiscount) {
    Market m;
    m.ctx.single_curve = true;
    const auto fra = ForwardRateAgreement::create(ibor("EUR-EURIBOR-3M"), 1e6, 0.03, day("2025-12-17"),
                                                  day("2026-03-17"), SwapSide::Payer, dcf("ACT/360"))
                         .value();
    EXPECT_EQ(m.ctx.npv(fra)->value(), fra.npv_with(*m.disc, m.disc.get(), nullptr).value());
    const auto fut = RateFuture::create("EUR", "EUR-EURIBOR-3M", 1.0, 1e6, 0.25, 97.0, day("2025-12-17"),
                                        day("2026-03-17"), SwapSide::Receiver, dcf("ACT/360"))
                         .value();
    EXPECT_EQ(m.ctx.npv(fut)->value(), fut.npv_with(m.disc.get())->value());
    EXPECT_NE(fut.npv_with(m.disc.get())->value(), fut.npv_with(nullptr)->value());
    // A par-struck swap with nothing left to pay reports why.
    const auto matured = seasoned_swap().legs.with_fixed_rate(std::nullopt);
    market::MarketContext later(day("2031-01-02"));
    later.pin_discount_arc(recipes::CollateralSpec::cash("EUR"),
                           std::make_shared<curves::PiecewiseDiscountCurve>(zero_curve(day("2031-01-02"), 0.03, 0.0)));
    later.single_curve = true;
    const VanillaSwap par_swap(matured, "EUR", ibor("EUR-EURIBOR-6M"), day("2025-03-14"), day("2030-03-14"));
    EXPECT_EQ(later.npv(par_swap).error().display(),
              "EUR-EURIBOR-6M swap 2025-03-14 to 2030-03-14 has no fixed period left to pay: its annuity is zero, so "
              "it has no par rate");
}

}  // namespace
}  // namespace zadezozad::instruments
