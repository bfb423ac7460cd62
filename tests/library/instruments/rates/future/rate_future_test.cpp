#include <gtest/gtest.h>

#include "../rate_test_support.hpp"
#include "core/recording_tape.hpp"
#include "instruments/rates/future/rate_future.hpp"
#include "market/fixing_store.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

const Date kToday = day("2025-03-12");

RateFuture future(SwapSide side, double traded = 96.0, const char* start = "2025-06-18",
                  const char* end = "2025-09-17") {
    return RateFuture::create("USD", "SOFR", 10.0, 1e6, 0.25, traded, day(start), day(end), side, dcf("ACT/360"))
        .value();
}

// A long contract settling on the registry's `index`: over the June window,
// or the one given.
RateFuture settling(const char* index, const char* start = "2025-06-18", const char* end = "2025-09-17") {
    return future(SwapSide::Receiver, 96.0, start, end).settling_on(*indices::registry::lookup(index)).value();
}

TEST(RateFuture, PricesTheForwardLessTheAdjustment) {
    const auto curve = zero_curve(kToday, 0.04, -0.005);
    const RateFuture lng = future(SwapSide::Receiver).with_convexity_adjustment(0.0003).value();
    const double tau = dcf("ACT/360").year_fraction(lng.start, lng.end);
    const double f = (curve.discount(lng.start).value() / curve.discount(lng.end).value() - 1.0) / tau;
    EXPECT_NEAR(lng.price_with(&curve)->value(), 100.0 * (1.0 - f - 0.0003), 1e-12);
    EXPECT_NEAR(lng.npv_with(&curve)->value(), 10.0 * 2500.0 * (lng.price_with(&curve)->value() - 96.0), 1e-9);
    const RateFuture shrt = future(SwapSide::Payer).with_convexity_adjustment(0.0003).value();
    EXPECT_EQ(shrt.npv_with(&curve)->value(), -lng.npv_with(&curve)->value());
    const RateFuture at_market = future(SwapSide::Receiver, lng.price_with(&curve)->value())
                                     .with_convexity_adjustment(0.0003)
                                     .value();
    EXPECT_EQ(at_market.npv_with(&curve)->value(), 0.0);
    EXPECT_EQ(lng.price_point_value(), 2500.0);
    EXPECT_EQ(lng.basis_point_value(), 250.0);
    EXPECT_EQ(lng.notional(), 1e7);
}

TEST(RateFuture, EmptyWindowsAndMissingCurvesPriceAtOneHundred) {
    const auto curve = zero_curve(kToday, 0.04, -0.005);
    const RateFuture empty = future(SwapSide::Receiver, 96.0, "2025-06-18", "2025-06-18")
                                 .with_convexity_adjustment(0.001)
                                 .value();
    EXPECT_EQ(empty.rate_with(&curve)->value(), 0.0);
    EXPECT_EQ(empty.price_with(&curve)->value(), 100.0);
    EXPECT_EQ(future(SwapSide::Receiver).with_convexity_adjustment(0.001)->price_with(nullptr)->value(), 100.0);
}

// A curve alone holds no published rates: a contract that settles on one
// dated before the curve's date is refused, one starting on it (today's print
// projected, as a context without it projects it) keeps the forward.
TEST(RateFuture, CurvesAloneRefuseAContractAlreadyUnderWay) {
    const RateFuture sofr = settling("USD-SOFR", "2025-08-21", "2025-11-19");
    const RateFuture euribor = settling("EUR-EURIBOR-3M");
    const RateFuture unheld = future(SwapSide::Receiver);  // no index of the library's: the forward only
    const struct {
        const RateFuture& contract;
        const char* as_of;
        const char* refusal;  // null: priced
    } cases[] = {
        {sofr, "2025-08-21", nullptr},
        {sofr, "2025-08-22",
         "SOFR future 2025-08-21 to 2025-11-19: it started on 2025-08-21, before the curve's reference date "
         "2025-08-22, and settles on the SOFR rates published over its elapsed days; explicit curves carry no "
         "fixings: price it in a MarketContext that holds them (par_rate(ctx), npv(ctx))"},
        {sofr, "2025-12-01", ""},  // ended: still refused, not a forward on clamped dates
        {euribor, "2025-06-16", nullptr},
        // Fixed, not yet started: it settles on the fixing, not the forward.
        {euribor, "2025-06-17",
         "SOFR future 2025-06-18 to 2025-09-17: it fixes on 2025-06-16, before the curve's reference date "
         "2025-06-17, and settles on the SOFR fixing of that day; explicit curves carry no fixings: price it in a "
         "MarketContext that holds them (par_rate(ctx), npv(ctx))"},
        {unheld, "2025-06-18", nullptr},
        {unheld, "2025-06-19", ""},
    };
    for (const auto& c : cases) {
        const auto curve = zero_curve(day(c.as_of), 0.04, 0.0);
        const auto rate = c.contract.rate_with(&curve);
        const auto price = c.contract.price_with(&curve);
        const auto value = c.contract.npv_with(&curve);
        SCOPED_TRACE(c.contract.name() + " on " + c.as_of);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(rate && price && value);
            const double tau = dcf("ACT/360").year_fraction(c.contract.start, c.contract.end);
            EXPECT_NEAR(rate->value(),
                        (curve.discount(c.contract.start).value() / curve.discount(c.contract.end).value() - 1.0) / tau,
                        1e-15);
            continue;
        }
        ASSERT_FALSE(rate || price || value);
        EXPECT_EQ(price.error(), rate.error());
        EXPECT_EQ(value.error(), rate.error());
        if (*c.refusal != '\0') EXPECT_EQ(rate.error().display(), c.refusal);
    }
    // With no curve there is no date to be past: the model price is 100.
    EXPECT_EQ(sofr.price_with(nullptr)->value(), 100.0);
}

TEST(RateFuture, RefusesNumbersThatAreNotFinite) {
    EXPECT_EQ(future(SwapSide::Receiver).with_convexity_adjustment(NAN).error().display(),
              "SOFR future 2025-06-18 to 2025-09-17: convexity adjustment nan is not finite");
    EXPECT_EQ(RateFuture::create("USD", "SOFR", INFINITY, 1e6, 0.25, 96.0, day("2025-06-18"), day("2025-09-17"),
                                 SwapSide::Payer, dcf("ACT/360"))
                  .error()
                  .display(),
              "SOFR future 2025-06-18 to 2025-09-17: contracts inf is not finite");
    EXPECT_FALSE(RateFuture::create("USD", "SOFR", 1.0, 1e6, 0.25, NAN, day("2025-06-18"), day("2025-09-17"),
                                    SwapSide::Payer, dcf("ACT/360")));
    // Finite, but the position's point value overflows: a price equal to the traded one would value at NaN.
    EXPECT_EQ(RateFuture::create("USD", "SOFR", 1e306, 1e6, 0.25, 96.0, day("2025-06-18"), day("2025-09-17"),
                                 SwapSide::Payer, dcf("ACT/360"))
                  .error()
                  .display(),
              "SOFR future 2025-06-18 to 2025-09-17: contracts 1e+306 overflow the position's point value");
}

TEST(RateFuture, RecordedValueMatchesBumpedZeroRates) {
    const auto zeros = zero_pillars(kToday, 0.04, -0.005, 30);
    const RateFuture lng = future(SwapSide::Receiver);
    const auto rows = recorded_zero_deltas(kToday, zeros, [&](const auto& curve) { return *lng.npv_with(&curve); });
    expect_rows_match(rows, bumped_zero_deltas(kToday, zeros, [&](const auto& curve) {
                          return lng.npv_with(&curve)->value();
                      }));
}

// An overnight contract reads prints from its start on, the days its index
// publishes once they are out (SONIA publishes a day's rate the next London
// business day, and nothing for the August bank holiday); a term contract
// reads its fixing from the fixing date, two TARGET days before its start.
TEST(RateFuture, ReadsThePrintsItSettlesOnOnceTheyAreDue) {
    const RateFuture sonia = settling("GBP-SONIA", "2025-08-21", "2025-11-19");
    const RateFuture euribor = settling("EUR-EURIBOR-3M");
    EXPECT_EQ(euribor.fixing_date(), day("2025-06-16"));
    EXPECT_EQ(sonia.fixing_date(), std::nullopt);
    const struct {
        const RateFuture& contract;
        const char* as_of;
        std::vector<Date> read;
    } cases[] = {
        {sonia, "2025-08-20", {}},
        {sonia, "2025-08-22", {day("2025-08-21")}},
        {sonia, "2025-08-26", {day("2025-08-21"), day("2025-08-22")}},
        {euribor, "2025-06-13", {}},
        {euribor, "2025-06-16", {day("2025-06-16")}},
        {euribor, "2025-06-20", {day("2025-06-16")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.contract.fixings_read(day(c.as_of)), c.read) << c.contract.index_name << " " << c.as_of;
        EXPECT_EQ(c.contract.reads_prints(day(c.as_of)), !c.read.empty()) << c.contract.index_name << " " << c.as_of;
    }
    // A contract on an index the library does not hold reads nothing.
    EXPECT_TRUE(future(SwapSide::Receiver).fixings_read(day("2025-07-01")).empty());
}

// Started, a contract on an index the library does not hold settles on
// prints it can neither read nor project: refused, whatever the store holds,
// rather than valued on a forward that accrues its elapsed days at nothing.
TEST(RateFuture, AStartedContractOnAnIndexNotHeldIsRefusedWithFixings) {
    const market::FixingStore fixings;
    const RateFuture unheld = future(SwapSide::Receiver);
    const auto ahead = zero_curve(day("2025-06-18"), 0.04, 0.0);
    const auto rate = unheld.rate_with(&ahead, fixings);
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->value(), unheld.rate_with(&ahead)->value());
    for (const RateFuture& side : {unheld, future(SwapSide::Payer)}) {
        const auto started = zero_curve(day("2025-06-19"), 0.04, 0.0);
        const auto refused = side.rate_with(&started, fixings);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(),
                  "SOFR future 2025-06-18 to 2025-09-17: it started on 2025-06-18, before the valuation date "
                  "2025-06-19, and settles on SOFR, an index the library does not hold: the rates published over "
                  "its elapsed days can be neither read nor projected");
    }
}

}  // namespace
}  // namespace zadezozad::instruments
