/*
 * Pins down how FxPairFixings turns a fixing date and a value date into one EUR/USD rate. A date
 * up to today is looked up in the fixing store under FX-EURUSD and FX-USDEUR, the latter inverted.
 * With nothing stored, today's rate is projected off the pair's curves and spot, while a past date
 * is an error unless projection is allowed. Each test builds its own MarketContext and changes it
 * as it goes, so the order of inserts and reads within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/recording_tape.hpp"
#include "curves/flat_forward_curve.hpp"
#include "market/fx_pair_fixings.hpp"
#include "market/market_context.hpp"
#include "../designed_text.hpp"

namespace zadezozad::market {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kToday = ymd(2026, 1, 9);      // a Friday: EUR/USD spot is Tuesday 13 January
const Date kPast = ymd(2026, 1, 7);
const Date kLater = ymd(2026, 7, 9);      // settles Monday 13 July
const Date kLaterValue = ymd(2026, 7, 13);
const Date kSpot = ymd(2026, 1, 13);

curves::SharedCurve flat(double rate, Date reference = kToday) {
    return std::make_shared<const curves::FlatForwardCurve>(curves::FlatForwardCurve::continuous(reference, rate).value());
}

indices::FxIndex eurusd() {
    return indices::FxIndex::for_pair(time::Currency::of("EUR"), time::Currency::of("USD")).value();
}

// Holds just what a projection needs: a spot of 1.09, a EUR curve at 2% under USD collateral and a
// USD curve at 3.5%. It has no fixings, so a rate read from it is projected until a test inserts
// one.
MarketContext pair_market() {
    MarketContext ctx(kToday);
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.09).value());
    ctx.discount[CollateralSpec::collateralized("EUR", "USD")] = flat(0.02);
    ctx.discount[CollateralSpec::cash("USD")] = flat(0.035);
    return ctx;
}

// Forward points run from the spot date, not from today.
double forward_to(Date value) { return 1.09 * std::exp((0.035 - 0.02) * (value - kSpot) / 365.0); }

TEST(FxPairFixings, OneNumberWhicheverSeriesHoldsIt) {
    struct Case {
        const char* name;
        const char* key;  // the series the fixings are stored under; none when empty
        bool store_past;
        bool store_today;
    };
    const Case cases[] = {
        {"pair", "FX-EURUSD", true, true},
        {"reversed pair", "FX-USDEUR", true, true},
        {"today's missing", "FX-EURUSD", true, false},
        {"past missing", "FX-EURUSD", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarketContext ctx = pair_market();
        const bool inverted = std::string_view(c.key) == "FX-USDEUR";
        const auto store = [&](Date date, double rate) {
            // Under the reversed key 1.071 goes in as 1 / 1.071, about 0.9337, so both series
            // state the same EUR/USD rate and one set of expectations serves either.
            ctx.fixings_mut().insert(c.key, date, inverted ? 1.0 / rate : rate, FixingProvenance::Published);
        };
        if (c.store_past) store(kPast, 1.071);
        if (c.store_today) store(kToday, 1.0869);
        FxPairFixings fixings(ctx, eurusd(), "USD");

        auto past = fixings.rate(kPast, ymd(2026, 1, 9));
        if (c.store_past) {
            EXPECT_NEAR(past->rate.value(), 1.071, 1e-15);
            EXPECT_TRUE(past->stored);
        } else {
            EXPECT_EQ(past.error().display(),
                      "no published FX fixing for index FX-EURUSD on elapsed fixing date 2026-01-07 \u2014 feed it "
                      "into the fixing store, or call allow_projected_past_resets() to project it off the curves");
        }
        auto today = fixings.rate(kToday, kSpot);
        // A missing fixing for today is no error, unlike a past one. The value date is the spot
        // date, so the exponent of the forward is zero and the projection is the spot 1.09 itself.
        EXPECT_NEAR(today->rate.value(), c.store_today ? 1.0869 : 1.09, 1e-15);
        EXPECT_EQ(today->stored, c.store_today);
        // A fixing after today is the forward, stored or not.
        EXPECT_NEAR(fixings.rate(kLater, kLaterValue)->rate.value(), forward_to(kLaterValue), 1e-14);

        // Allowed, a past fixing missing is projected at today's rate; one stored is still read.
        ctx.allow_projected_past_resets = true;
        FxPairFixings projected(ctx, eurusd(), "USD");
        // The value date is 9 January, four days before spot, so the projection is 1.09 *
        // exp(-0.015 * 4 / 365), about 1.08982, slightly under spot.
        EXPECT_NEAR(projected.rate(kPast, ymd(2026, 1, 9))->rate.value(), c.store_past ? 1.071 : forward_to(kToday),
                    1e-15);
    }
}

TEST(FxPairFixings, BothSeriesMustAgree) {
    MarketContext ctx = pair_market();
    ctx.fixings_mut().insert("FX-EURUSD", kPast, 1.071, FixingProvenance::Published);
    ctx.fixings_mut().insert("FX-USDEUR", kPast, 1.0 / 1.071, FixingProvenance::Published);
    // A tolerance of 0.0 demands 1.071 to the last bit, although the reversed series holds a
    // rounded inverse.
    EXPECT_NEAR(FxPairFixings(ctx, eurusd(), "USD").rate(kPast, kToday)->rate.value(), 1.071, 0.0);
    // A second insert for the same key and date replaces the first, as the message below shows by
    // quoting the new value. The gap between 1.071 and 1.0712 is far more than rounding an inverse
    // can cause.
    ctx.fixings_mut().insert("FX-USDEUR", kPast, 1.0 / 1.0712, FixingProvenance::Published);
    EXPECT_EQ(FxPairFixings(ctx, eurusd(), "USD").rate(kPast, kToday).error().display(),
              "the FX fixings of EURUSD on 2026-01-07 disagree: FX-EURUSD holds 1.071 and FX-USDEUR holds "
              "0.9335324869305452, whose inverse is 1.0712; keep one of them");
    // A reversed fixing whose inverse is past the doubles is refused, not read as infinity.
    ctx.fixings_mut().insert("FX-USDEUR", kToday, 5e-324, FixingProvenance::Published);
    // 5e-324 is the smallest positive double; its inverse, about 2e323, lies beyond the largest,
    // about 1.8e308.
    EXPECT_EQ(FxPairFixings(ctx, eurusd(), "USD").rate(kToday, kSpot).error().display(),
              "fixing of \"FX-USDEUR\" on 2026-01-09 overflows the EUR/USD fixing as its inverse: got 5e-324");
}

TEST(FxPairFixings, ForwardReadsThePairsMarketOnlyWhenNeeded) {
    // Starts with no curves and no spot and adds them in stages. The error at each stage shows
    // what the forward asks for first: the curves, then the spot.
    MarketContext ctx(kToday);
    ctx.fixings_mut().insert("FX-EURUSD", kPast, 1.071, FixingProvenance::Published);
    FxPairFixings fixings(ctx, eurusd(), "USD");
    // A stored fixing needs no spot and no curve of the pair.
    EXPECT_EQ(fixings.rate(kPast, kToday)->rate.value(), 1.071);
    EXPECT_TRUE(testing_support::shows_designed_text(fixings.rate(kLater, kLaterValue).error().display(),
                                                    "no discount curve pinned for collateral EUR-in-USD"));
    ctx.discount[CollateralSpec::collateralized("EUR", "USD")] = flat(0.02);
    ctx.discount[CollateralSpec::cash("USD")] = flat(0.035);
    EXPECT_EQ(FxPairFixings(ctx, eurusd(), "USD").rate(kToday, kSpot).error().display(),
              "no FX conversion path from EUR to USD");
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.09).value());
    // A curve that starts after the spot date refuses the pair.
    ctx.discount[CollateralSpec::cash("USD")] = flat(0.035, ymd(2026, 2, 1));
    // The value date of 13 July lies on this curve, but the forward also needs it at the spot
    // date, 13 January, before its start on 1 February.
    auto late = FxPairFixings(ctx, eurusd(), "USD").rate(kLater, kLaterValue);
    ASSERT_FALSE(late);
    EXPECT_EQ(std::get<PricingError>(late.error().error).kind, PricingError::Kind::CurveQuery);
}

TEST(FxPairFixings, ArmedReadsCarryRiskAndNoteBothKeys) {
    MarketContext ctx = pair_market();
    ctx.fixings_mut().insert("FX-USDEUR", kToday, 1.0 / 1.0869, FixingProvenance::Published);
    ctx.keys_read = std::make_shared<CurveKeysRead>();
    // Only the reversed series holds a value, yet both keys must be noted: a fixing added later
    // under the other key could change the answer or clash with it.
    FxPairFixings(ctx, eurusd(), "USD").stored(kToday).value();
    EXPECT_EQ(ctx.keys_read->keys(), (std::set<std::string>{CurveKeysRead::key("fixing", "FX-EURUSD"),
                                                            CurveKeysRead::key("fixing", "FX-USDEUR")}));
    auto ok = with_recording_tape([&](Tape&) {
        // A stored fixing and a projected forward must both come back with a slot on the tape; a
        // plain number would drop out of the sensitivities.
        const MarketContext armed = ctx.arm();
        EXPECT_TRUE(FxPairFixings(armed, eurusd(), "USD").rate(kToday, kSpot)->rate.has_slot());
        EXPECT_TRUE(FxPairFixings(armed, eurusd(), "USD").rate(kLater, kLaterValue)->rate.has_slot());
    });
    ASSERT_TRUE(ok);
}

}  // namespace
}  // namespace zadezozad::market
