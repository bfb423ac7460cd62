#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../../financing/financing_test_support.hpp"
#include "instruments/rates/bonds/asset_swap.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

AssetSwap asset_swap(AssetSwapKind kind = AssetSwapKind::ParPar, std::optional<double> notional = std::nullopt) {
    return AssetSwap::build(treasury(), kind, true, time::Frequency::Quarterly, time::DayCountFraction::Act360,
                            notional)
        .value();
}

const bonds::BondQuote kClean{98.5, bonds::BondMeasure::CleanPrice, bonds::QuoteUnits::PercentOfPar};

TEST(AssetSwap, SpreadScalesTheBondValueToTheNotional) {
    FinancingMarket m;
    const AssetSwap swap = asset_swap();
    EXPECT_EQ(swap.id(), "ASW-US91282CJJ18");
    EXPECT_EQ(swap.float_schedule().front(), day("2023-11-15"));
    const double par = swap.spread(kClean, m.ctx, std::nullopt)->value();
    // At N = 1e6 on a face of 100 the bond's value is scaled by N / face.
    EXPECT_NEAR(asset_swap(AssetSwapKind::ParPar, 1e6).spread(kClean, m.ctx, std::nullopt)->value(), par, 1e-15);
    const auto& disc = *m.ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
    const Date settlement = swap.bond().settlement_date(kFinancingToday).value();
    const double dirty = 98.5 + swap.bond().accrued_amount(settlement);
    const double expected =
        (swap.pv_riskfree(disc).value() - dirty) / swap.annuity_on(disc, 100.0)->value();
    EXPECT_NEAR(par, expected, 1e-15);
    const double proceeds = asset_swap(AssetSwapKind::Proceeds).spread(kClean, m.ctx, std::nullopt)->value();
    EXPECT_NEAR(proceeds, par * 100.0 / dirty, 1e-15);
    // Quotes that give one dirty price give one spread.
    const bonds::BondQuote amount{98.5, bonds::BondMeasure::CleanPrice, bonds::QuoteUnits::Amount};  // face 100
    EXPECT_NEAR(swap.spread(amount, m.ctx, std::nullopt)->value(), par, 1e-15);
}

// The recorded spread's discount-pillar rows against central bumps.
TEST(AssetSwap, RecordedSpreadRiskMatchesBumps) {
    FinancingMarket m;
    const AssetSwap swap = asset_swap();
    const auto zeros = zero_pillars(kFinancingToday, 0.04, -0.004, 12);
    const auto spread_on = [&](const curves::PiecewiseDiscountCurve& disc) {
        market::MarketContext ctx = m.ctx;
        ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                             std::make_shared<curves::PiecewiseDiscountCurve>(disc));
        return swap.spread(kClean, ctx, std::nullopt).value();
    };
    expect_rows_match(recorded_zero_deltas(kFinancingToday, zeros, spread_on),
                      bumped_zero_deltas(kFinancingToday, zeros, [&](const auto& c) { return spread_on(c).value(); }));
}

TEST(AssetSwap, RefusalsInTheirOrder) {
    FinancingMarket m;
    EXPECT_EQ(AssetSwap::build(treasury(), AssetSwapKind::ParPar, true, time::Frequency::Quarterly,
                               time::DayCountFraction::Act360, -1.0)
                  .error()
                  .display(),
              "AssetSwap build failed: notional -1.0 is negative");
    EXPECT_EQ(asset_swap(AssetSwapKind::ParPar, 0.0).spread(kClean, m.ctx, std::nullopt).error().display(),
              "AssetSwap pricing failed: notional is zero or negative");
    EXPECT_EQ(asset_swap().spread(kClean, market::MarketContext(kFinancingToday), std::nullopt).error().display(),
              "AssetSwap pricing failed: no discount curve pinned for currency USD");
    const bonds::BondQuote bad{98.5, bonds::BondMeasure::CleanPrice, bonds::QuoteUnits::BasisPoints};
    EXPECT_EQ(asset_swap().spread(bad, m.ctx, std::nullopt).error().display(),
              "AssetSwap pricing failed: quote resolution failed: unsupported quote: measure "
              "CleanGrossCurrentMarketPrice in units BasisPoints");
    EXPECT_EQ(asset_swap().annuity(m.ctx, -5.0).error().display(),
              "AssetSwap pricing failed: the annuity's notional -5.0 must be positive and small enough for a finite "
              "annuity");
}

}  // namespace
}  // namespace zadezozad::instruments
