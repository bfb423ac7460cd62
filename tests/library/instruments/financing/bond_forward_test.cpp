#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "financing_test_support.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "instruments/financing/bond_forward.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

const curves::YieldCurve& discount_of(const market::MarketContext& ctx) {
    return *ctx.resolve_discount(recipes::CollateralSpec::cash("USD")).value();
}

// The value is sign × (FP − strike amount) × DF(settle); the strike is made
// dirty by the accrued at the forward date unless it is dirty already.
TEST(BondForward, ValueIsTheDiscountedForwardLessTheStrike) {
    FinancingMarket m;
    const BondForward f = forward_on(treasury(), "2025-09-12");
    const auto& disc = discount_of(m.ctx);
    const auto& repo = *m.ctx.resolve_repo("GC:USD").value();
    const double fp = f.forward_price(disc, repo)->value();
    const double accrued = f.bond.accrued_amount(f.fwd_date);
    const double df = disc.discount(f.settle_date).value();
    EXPECT_NEAR(f.npv(m.ctx)->value(), (fp - 1e6 / 100.0 * (98.0 + accrued)) * df, 1e-8);

    BondForward dirty = f;
    dirty.dirty_strike = true;
    dirty.strike = 98.0 + accrued;
    EXPECT_NEAR(dirty.npv(m.ctx)->value(), f.npv(m.ctx)->value(), 1e-8);
    BondForward other_strike = f;
    other_strike.strike = 120.0;
    EXPECT_EQ(other_strike.forward_price(disc, repo)->value(), fp);

    BondForward short_one = f;
    short_one.is_long = false;
    EXPECT_EQ(short_one.npv(m.ctx)->value(), -f.npv(m.ctx)->value());
    BondForward later = f;
    later.settle_date = day("2025-09-16");
    EXPECT_NEAR(later.npv(m.ctx)->value(), f.npv(m.ctx)->value() / df * disc.discount(later.settle_date).value(), 1e-8);
}

TEST(BondForward, SeasonedForwardsAndKnockoutRefusals) {
    FinancingMarket m;
    BondForward settled = forward_on(treasury(), "2025-03-10");
    EXPECT_EQ(settled.npv(m.ctx)->value(), 0.0);
    // Settling later on a price fixed two days ago, which is not stored.
    settled.settle_date = day("2025-03-14");
    const auto refused = settled.npv(m.ctx);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("forward date 2025-03-10 is before the valuation date 2025-03-12"),
              std::string::npos);
    // Settling today: paid at the close, worth nothing, whatever its price.
    settled.settle_date = kFinancingToday;
    EXPECT_EQ(settled.npv(m.ctx)->value(), 0.0);
    // On its settlement day the payoff changes hands: it is that day's cash, not value.
    const BondForward due = forward_on(treasury(), "2025-03-12");
    const FixedRateBond& b = due.bond;
    const double dirty = b.dirty_per_100_on(discount_of(m.ctx), nullptr, kFinancingToday).value();
    const double payoff = 1e6 / 100.0 * (dirty - 98.0 - b.accrued_amount(kFinancingToday));
    EXPECT_GT(payoff, 0.0);
    EXPECT_EQ(due.npv(m.ctx)->value(), 0.0);
    EXPECT_NEAR(due.settlement_amount(m.ctx)->value(), payoff, 1e-8);

    BondForward knocked = forward_on(treasury(), "2025-09-12");
    knocked.knockout = true;
    EXPECT_EQ(knocked.npv(m.ctx).error().display(), market::PricingError::keyed(
                                                         market::PricingError::Kind::MissingCredit, "<no issuer set>")
                                                         .display());
    EXPECT_EQ(knocked.with_knockout("ACME").npv(m.ctx).error().kind, market::PricingError::Kind::MissingCredit);
    // Under the knockout the payoff is scaled by the survival to the forward date, no recovery.
    m.ctx.credit.curves.insert_or_assign(
        "ACME", std::make_shared<curves::FlatHazardCurve>(curves::FlatHazardCurve::create(kFinancingToday, 0.02).value()));
    const double survival = std::exp(-0.02 * static_cast<double>(day("2025-09-12") - kFinancingToday) / 365.0);
    EXPECT_NEAR(knocked.with_knockout("ACME").npv(m.ctx)->value(),
                forward_on(treasury(), "2025-09-12").npv(m.ctx)->value() * survival, 1e-7);

    m.ctx.repo.clear();
    EXPECT_EQ(forward_on(treasury(), "2025-09-12").npv(m.ctx).error().kind, market::PricingError::Kind::MissingRepo);
}

// A forward is built only for a delivery the bond exists for: from its issue
// date itself up to the day before its redemption is due.
TEST(BondForward, CreateRefusesADeliveryBeforeTheIssueOrFromTheRedemption) {
    const auto build = [](const char* fwd) {
        return BondForward::create(treasury(), 1e6, 98.0, day(fwd), day(fwd), true, false);
    };
    const auto early = build("2023-11-14");
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().display(), "bond US91282CJJ18: the forward date 2023-11-14 is before the bond's issue "
                                       "date 2023-11-15: the bond does not yet exist to deliver");
    EXPECT_TRUE(build("2023-11-15"));
    EXPECT_TRUE(build("2033-11-14"));
    EXPECT_FALSE(build("2033-11-15"));
}

// Recorded repo-pillar risk of the value against central bumps of the repo
// curve's zero rates.
TEST(BondForward, RecordedRepoRiskMatchesBumps) {
    FinancingMarket m;
    const BondForward f = forward_on(treasury(), "2025-09-12");
    expect_repo_risk_matches_bumps(m.ctx, [&](const market::MarketContext& ctx) { return f.npv(ctx).value(); });
}

}  // namespace
}  // namespace zadezozad::instruments
