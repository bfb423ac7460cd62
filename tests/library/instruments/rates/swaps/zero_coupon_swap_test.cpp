/*
 * Builds zero-coupon swaps from shared terms, values them on a discount curve and a separate
 * projection curve, and compares the results with the fixed amount worked out by hand. A swap
 * given no fixed rate is struck at par, so its value and its cash flows both depend on the par
 * rate solved from the curves. The later tests cover swaps already paid, a stored fixing that
 * leaves no par rate, and refused terms. The last one compares recorded curve sensitivities with
 * bump-and-reprice.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../rate_test_support.hpp"
#include "core/recording_tape.hpp"
#include "instruments/rates/swaps/zero_coupon_swap.hpp"
#include "market/fixing_store.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;
using time::AccrualCompounding;

const Date kToday = day("2025-03-12");

// Returns 4 x years + 1 dates, both ends included, so ten years give 41 dates around 40 periods.
// Each date is counted from the start, not from the previous date, so a shortened month end cannot
// carry forward.
std::vector<Date> quarterly(Date start, int years) {
    std::vector<Date> out;
    for (int k = 0; k <= 4 * years; ++k) out.push_back(start.add_months(3 * k).value());
    return out;
}

// An empty rate means struck at par. The fixed amount grows on ACT/365.FIXED, the day count the
// expected values below must also use. The result is unwrapped here, so terms that create refuses
// are tested by calling it directly.
ZeroCouponSwap zcs(std::optional<double> rate, SwapSide side, AccrualCompounding compounding,
                   double notional = 1e6, int years = 10) {
    return ZeroCouponSwap::create(rate, ibor("EUR-EURIBOR-3M"), quarterly(day("2025-03-14"), years), notional, side,
                                  compounding, dcf("ACT/365.FIXED"), dcf("ACT/360"), "EUR")
        .value();
}

// The two curves differ, so discounting on the projection curve, or projecting on the discount
// one, would change the values.
struct Curves {
    curves::PiecewiseDiscountCurve disc = zero_curve(kToday, 0.025, 0.01);
    curves::PiecewiseDiscountCurve proj = zero_curve(kToday, 0.028, 0.011);
};

TEST(ZeroCouponSwap, ValueIsTheClosedFormAndMirrorsBySide) {
    const Curves c;
    const ZeroCouponSwap payer = zcs(0.03, SwapSide::Payer, AccrualCompounding::Compounded);
    const double v = payer.floating_leg().npv(c.disc, &c.proj, nullptr).value();
    const double t = dcf("ACT/365.FIXED").year_fraction(payer.start(), payer.end());
    const double df = c.disc.discount(payer.pay_date()).value();
    // The payer receives the floating value and pays N x DF x ((1 + r)^t - 1). Over the 3652 days
    // t is about 10.0055, so 3% compounds to a fixed amount of about 344,100 per million before
    // discounting.
    const double expected = v - 1e6 * df * (std::pow(1.03, t) - 1.0);
    EXPECT_NEAR(payer.npv_with(c.disc, &c.proj)->value(), expected, 1e-14 * 1e6);
    EXPECT_EQ(zcs(0.03, SwapSide::Receiver, AccrualCompounding::Compounded).npv_with(c.disc, &c.proj)->value(),
              -payer.npv_with(c.disc, &c.proj)->value());
}

TEST(ZeroCouponSwap, ParRatesOfTheThreeCompoundingsGrowAlike) {
    const Curves c;
    double rates[3];
    const AccrualCompounding kinds[] = {AccrualCompounding::Simple, AccrualCompounding::Compounded,
                                        AccrualCompounding::Continuous};
    for (int k = 0; k < 3; ++k) {
        const ZeroCouponSwap swap = zcs(std::nullopt, SwapSide::Receiver, kinds[k]);
        rates[k] = swap.par_rate_with(c.disc, &c.proj)->value();
        // Zero when the swap solves its own rate, and zero again when that rate is passed in as a
        // fixed rate on the other side.
        EXPECT_NEAR(swap.npv_with(c.disc, &c.proj)->value(), 0.0, 1e-12 * 1e6);
        EXPECT_NEAR(zcs(rates[k], SwapSide::Payer, kinds[k]).npv_with(c.disc, &c.proj)->value(), 0.0, 1e-12 * 1e6);
    }
    const double t = dcf("ACT/365.FIXED").year_fraction(day("2025-03-14"), day("2035-03-14"));
    // One growth factor is written three ways: 1 + r0 t = (1 + r1)^t = exp(r2 t). Growth of 1.3
    // over ten years would be 3% simple, about 2.66% compounded and 2.62% continuous.
    EXPECT_NEAR(std::pow(1.0 + rates[1], t), 1.0 + rates[0] * t, 1e-14 * (1.0 + rates[0] * t));
    EXPECT_NEAR(std::exp(rates[2] * t), 1.0 + rates[0] * t, 1e-14 * (1.0 + rates[0] * t));
    EXPECT_NE(rates[0], rates[1]);
    EXPECT_NE(rates[1], rates[2]);
}

TEST(ZeroCouponSwap, ParStruckCashflowsCarryTheParRate) {
    const Curves c;
    const ZeroCouponSwap swap = zcs(std::nullopt, SwapSide::Payer, AccrualCompounding::Compounded);
    const double par = swap.par_rate_with(c.disc, &c.proj)->value();
    const auto flows = swap.cashflows(c.disc, &c.proj).value();
    ASSERT_EQ(flows.size(), 2u);
    EXPECT_EQ(flows[0].date, flows[1].date);
    EXPECT_GT(flows[0].amount.value(), 0.0);  // floating first, received by the payer
    const double t = dcf("ACT/365.FIXED").year_fraction(swap.start(), swap.end());
    EXPECT_NEAR(flows[1].amount.value(), -1e6 * (std::pow(1.0 + par, t) - 1.0), 1e-8);
}

TEST(ZeroCouponSwap, DegenerateTermsAndPaidSwaps) {
    const Curves c;
    // With no notional, V/(N·DF) would be 0/0; the par rate is defined as 0 instead.
    EXPECT_EQ(zcs(std::nullopt, SwapSide::Payer, AccrualCompounding::Compounded, 0.0).par_rate_with(c.disc)->value(),
              0.0);
    // Paid on or before the reference date: worth nothing, and no par rate.
    const Date later = day("2035-03-14");
    const auto after = zero_curve(later, 0.025, 0.01);
    const ZeroCouponSwap paid = zcs(0.03, SwapSide::Payer, AccrualCompounding::Compounded);
    EXPECT_EQ(paid.npv_with(after)->value(), 0.0);
    EXPECT_EQ(paid.par_rate_with(after).error().display(),
              "EUR-EURIBOR-3M zero-coupon swap 2025-03-14 to 2035-03-14 has no par rate: it paid on 2035-03-14, on "
              "or before the curve's reference date 2035-03-14");
    ZeroCouponSwap named = zcs(std::nullopt, SwapSide::Payer, AccrualCompounding::Compounded);
    named.id = "Z1";
    EXPECT_EQ(named.npv_with(after)->value(), 0.0);
    // A floating value at or below -N x DF (a stored reset of -1000%) has no compounded rate.
    market::FixingStore store;
    // The first period has 92 days, so -10 x 92/360 loses about 2.56 times the notional and pushes
    // 1 + V/(N·DF) below zero.
    store.insert("EUR-EURIBOR-3M", day("2025-03-12"), -10.0, market::FixingProvenance::Materialized);
    const auto refused = named.par_rate_with(c.disc, &c.proj, &store);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().display().starts_with("zero-coupon swap Z1 has no par rate: 1 + V/(N·DF) = -"))
        << refused.error().display();
    // A par-struck swap needs its rate to be valued, so the refusal carries over to the value.
    // Simple compounding takes no root or logarithm and still has a rate.
    EXPECT_FALSE(named.npv_with(c.disc, &c.proj, &store));
    EXPECT_TRUE(zcs(std::nullopt, SwapSide::Payer, AccrualCompounding::Simple).par_rate_with(c.disc, &c.proj, &store));
    EXPECT_EQ(ZeroCouponSwap::create(NAN, ibor("EUR-EURIBOR-3M"), quarterly(day("2025-03-14"), 1), 1.0,
                                     SwapSide::Payer, AccrualCompounding::Simple, dcf("ACT/360"), dcf("ACT/360"), "EUR")
                  .error()
                  .display(),
              "zero-coupon swap: fixed rate nan is not finite");
    EXPECT_EQ(ZeroCouponSwap::create(0.01, ibor("EUR-EURIBOR-3M"), dates({"2025-03-14"}), 1.0, SwapSide::Payer,
                                     AccrualCompounding::Simple, dcf("ACT/360"), dcf("ACT/360"), "EUR")
                  .error()
                  .kind,
              InstrumentError::Kind::Leg);
    // A fixed amount that overflows a double is refused by name, not valued at minus infinity.
    const auto overflowing = zcs(1e5, SwapSide::Payer, AccrualCompounding::Compounded, 1e307).npv_with(c.disc, &c.proj);
    // 100001^10.0055 is about 1e50; times 1e307 it passes the double limit of about 1.8e308.
    ASSERT_FALSE(overflowing);
    EXPECT_EQ(overflowing.error().display(),
              "EUR-EURIBOR-3M zero-coupon swap 2025-03-14 to 2035-03-14: notional 1e+307 overflows its valuation");
}

TEST(ZeroCouponSwap, RecordedValueMatchesBumpedZeroRates) {
    const auto zeros = zero_pillars(kToday, 0.025, 0.01, 30);
    for (const auto& swap : {zcs(0.03, SwapSide::Payer, AccrualCompounding::Compounded),
                             zcs(std::nullopt, SwapSide::Receiver, AccrualCompounding::Continuous)}) {
        const auto rows = recorded_zero_deltas(kToday, zeros,
                                               [&](const auto& curve) { return swap.npv_with(curve).value(); });
        // The struck swap's risk: the par-struck one is worth zero on every curve.
        if (swap.fixed_rate) {
            expect_rows_match(rows, bumped_zero_deltas(kToday, zeros, [&](const auto& curve) {
                                  return swap.npv_with(curve)->value();
                              }));
        } else {
            // Holding the solved rate constant in the recording would leave a struck swap's risk
            // in these rows; they vanish only if the rate's own dependence on the curve is
            // recorded.
            for (double x : rows) EXPECT_NEAR(x, 0.0, 1e-6);
        }
    }
}

}  // namespace
}  // namespace zadezozad::instruments
