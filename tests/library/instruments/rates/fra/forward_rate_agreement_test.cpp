#include <gtest/gtest.h>

#include "../rate_test_support.hpp"
#include "core/recording_tape.hpp"
#include "instruments/rates/fra/forward_rate_agreement.hpp"
#include "market/fixing_store.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

const Date kToday = day("2025-03-12");

ForwardRateAgreement fra(SwapSide side, const char* start = "2025-06-16", const char* end = "2025-09-16",
                         double rate = 0.027) {
    return ForwardRateAgreement::create(ibor("EUR-EURIBOR-3M"), 1e6, rate, day(start), day(end), side, dcf("ACT/360"))
        .value();
}

TEST(ForwardRateAgreement, SettlesTheDiscountedClosedForm) {
    const auto disc = zero_curve(kToday, 0.022, 0.008);
    const auto proj = zero_curve(kToday, 0.026, 0.009);
    const ForwardRateAgreement payer = fra(SwapSide::Payer);
    const double tau = 92.0 / 360.0;
    const double f = (proj.discount(payer.start).value() / proj.discount(payer.end).value() - 1.0) / tau;
    EXPECT_NEAR(payer.rate_with(&proj, nullptr).value(), f, 1e-15);
    const double expected = 1e6 * tau * (f - 0.027) / (1.0 + tau * f) * disc.discount(payer.start).value();
    EXPECT_NEAR(payer.npv_with(disc, &proj, nullptr).value(), expected, 1e-12 * 1e6);
    EXPECT_EQ(fra(SwapSide::Receiver).npv_with(disc, &proj, nullptr).value(),
              -payer.npv_with(disc, &proj, nullptr).value());
    EXPECT_EQ(payer.fixing_date(), day("2025-06-12"));
    // Explicit calls without a projection curve keep a zero forward.
    EXPECT_EQ(payer.rate_with(nullptr, nullptr).value(), 0.0);
}

// Started before the reference date: settled, worth nothing, and a fixing
// missing from the store is EURIBOR 3M's of the reference date (spot 3
// October to 5 January, 3 January being a Saturday), never the window
// clamped to that date, which would accrue nothing.
TEST(ForwardRateAgreement, PastWindowsReadTheirFixingOrTheFixingOfToday) {
    const Date today = day("2025-10-01");
    const auto curve = zero_curve(today, 0.02, 0.0);
    const ForwardRateAgreement started = fra(SwapSide::Payer);
    EXPECT_NEAR(started.rate_with(&curve, nullptr).value(),
                (curve.discount(day("2025-10-03")).value() / curve.discount(day("2026-01-05")).value() - 1.0) /
                    (94.0 / 360.0),
                1e-15);
    EXPECT_NE(started.settlement_with(&curve, nullptr).value(), 0.0);
    EXPECT_EQ(started.npv_with(curve, &curve, nullptr).value(), 0.0);
    market::FixingStore store;
    store.insert("EUR-EURIBOR-3M", day("2025-06-12"), 0.031, market::FixingProvenance::Published);
    EXPECT_EQ(started.rate_with(&curve, &store).value(), 0.031);
    // Starting on the reference date, fixed two days earlier: the stored fixing
    // drives its settlement, and a missing one falls back to the projection;
    // settled at that day's close, it is worth nothing.
    const auto on_start = zero_curve(day("2025-06-16"), 0.02, 0.0);
    EXPECT_EQ(started.rate_with(&on_start, &store).value(), 0.031);
    EXPECT_GT(started.settlement_with(&on_start, &store).value(), 0.0);
    EXPECT_EQ(started.npv_with(on_start, &on_start, &store).value(), 0.0);
    const auto day_before = zero_curve(day("2025-06-15"), 0.0, 0.0);
    EXPECT_NEAR(started.npv_with(day_before, &day_before, &store).value(),
                started.settlement_with(&day_before, &store).value(), 1e-9);
    market::FixingStore empty;
    EXPECT_EQ(started.rate_with(&on_start, &empty).value(), started.rate_with(&on_start, nullptr).value());
}

TEST(ForwardRateAgreement, RefusesNumbersThatAreNotFinite) {
    EXPECT_EQ(ForwardRateAgreement::create(ibor("EUR-EURIBOR-3M"), INFINITY, 0.01, day("2025-06-16"),
                                           day("2025-09-16"), SwapSide::Payer, dcf("ACT/360"))
                  .error()
                  .display(),
              "EUR-EURIBOR-3M FRA 2025-06-16 to 2025-09-16: notional inf is not finite");
}

TEST(ForwardRateAgreement, RecordedValueMatchesBumpedZeroRates) {
    const auto zeros = zero_pillars(kToday, 0.022, 0.008, 30);
    const ForwardRateAgreement payer = fra(SwapSide::Payer, "2025-09-16", "2025-12-16");
    const auto rows = recorded_zero_deltas(
        kToday, zeros, [&](const auto& curve) { return payer.npv_with(curve, &curve, nullptr); });
    expect_rows_match(rows, bumped_zero_deltas(kToday, zeros, [&](const auto& curve) {
                          return payer.npv_with(curve, &curve, nullptr).value();
                      }));
}

}  // namespace
}  // namespace zadezozad::instruments
