/*
 * Checks how an FX index gets its fixing lag and calendar, and how a separate mark-to-market reset
 * convention is attached to it. An index comes from for_pair, which takes the spot conventions, or
 * from from_spec, which parses a pair symbol and adds a reset convention. with_mtm_reset returns a
 * copy carrying a reset lag and calendar, and mtm_fixing_date reads only those. Calendars are
 * compared by pointer, so the tests depend on lookup handing out one shared object per code.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "statics/indices/fx_index.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/templates/mtm_fx_index.hpp"

namespace zadezozad::indices {
namespace {

using time::Currency;
// The parse result is dereferenced unchecked, so pass only codes that parse. XAU does, although it
// has no settlement centre.
Currency ccy(std::string_view code) { return *Currency::from_str(code); }
Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }

// The "USD" and GBLO arguments stay fixed, so the cases differ only in pair symbol and lag.
templates::FxIndexSpec spec(std::string pair, time::Period lag) {
    return templates::FxIndexSpec{std::move(pair), "USD", lag, *calendars::lookup::lookup("GBLO")};
}

TEST(FxIndex, ForPairTakesTheSpotConventions) {
    const auto eurusd = FxIndex::for_pair(ccy("EUR"), ccy("USD"));
    ASSERT_TRUE(eurusd.has_value());
    EXPECT_EQ(eurusd->name, "FX-EURUSD");
    EXPECT_EQ(eurusd->pair_code(), "EURUSD");
    EXPECT_EQ(eurusd->fixing_lag_days, 2);
    // The calendar code has two parts: the pair's own centre before the bar and New York after it.
    EXPECT_EQ(eurusd->settlement_calendar.get(), calendars::lookup::lookup("EUTA|USNY")->get());
    EXPECT_FALSE(eurusd->mtm_reset_lag_days().has_value());
    EXPECT_EQ(eurusd->mtm_calendar(), nullptr);

    // The reversed pair is an index of its own with the same conventions.
    const auto usdeur = FxIndex::for_pair(ccy("USD"), ccy("EUR"));
    EXPECT_EQ(usdeur->name, "FX-USDEUR");
    EXPECT_EQ(usdeur->settlement_calendar.get(), eurusd->settlement_calendar.get());
    EXPECT_EQ(FxIndex::for_pair(ccy("USD"), ccy("CAD"))->fixing_lag_days, 1);

    const auto krw = FxIndex::for_pair(ccy("USD"), ccy("KRW"));
    // USD/KRW has no row of its own in the convention table, so its two centres are joined by a
    // comma and both count towards the lag.
    EXPECT_EQ(krw->settlement_calendar.get(), calendars::lookup::lookup("USNY,KRSE")->get());
    EXPECT_EQ(FxIndex::for_pair(ccy("XAU"), ccy("USD")).error().display(),
              "no settlement center for currency: XAU");
}

// No other test in this file asks for NZD/JPY, so the threads can race to build it. Each writes
// its own slot of a vector sized beforehand, which needs no lock, and the pointers are compared
// only after the joins.
TEST(FxIndex, ConcurrentFirstBuildsAllSeeOneIndex) {
    std::vector<std::thread> threads;
    std::vector<const calendars::Calendar*> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] { seen[t] = FxIndex::for_pair(ccy("NZD"), ccy("JPY"))->settlement_calendar.get(); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto* calendar : seen) EXPECT_EQ(calendar, seen.front());
}

TEST(FxIndex, FromSpecAddsTheResetConvention) {
    const auto weekly = FxIndex::from_spec(spec("EURUSD", time::Period(1, time::PeriodEnum::Week)));
    ASSERT_TRUE(weekly.has_value());
    // One week is turned into 1 * 7 = 7 days.
    EXPECT_EQ(weekly->mtm_reset_lag_days(), 7);
    EXPECT_EQ(weekly->mtm_calendar().get(), calendars::lookup::lookup("GBLO")->get());
    // 255 days is the largest lag accepted here; 256 is refused below.
    EXPECT_EQ(FxIndex::from_spec(spec("EURUSD", time::Period(255, time::PeriodEnum::Day)))->mtm_reset_lag_days(), 255);
    // The cached spot index is not changed by it.
    EXPECT_FALSE(FxIndex::for_pair(ccy("EUR"), ccy("USD"))->mtm_reset.has_value());

    // Each spec breaks one rule: symbol length, upper-case base, upper-case quote, a unit with no
    // fixed number of days, and a lag above or below the range.
    const std::pair<templates::FxIndexSpec, const char*> refused[] = {
        {spec("EURUS", time::Period(2, time::PeriodEnum::Day)), "malformed FX pair symbol: EURUS"},
        {spec("eurUSD", time::Period(2, time::PeriodEnum::Day)),
         "malformed FX pair symbol: invalid currency code: eur"},
        {spec("EURusd", time::Period(2, time::PeriodEnum::Day)),
         "malformed FX pair symbol: invalid currency code: usd"},
        {spec("EURUSD", time::Period(1, time::PeriodEnum::Month)),
         "FX fixing lag must be a day tenor, got: Period { multiplier: 1, unit: Month }"},
        {spec("EURUSD", time::Period(256, time::PeriodEnum::Day)),
         "FX fixing lag must be a day tenor, got: Period { multiplier: 256, unit: Day }"},
        {spec("EURUSD", time::Period(-1, time::PeriodEnum::Day)),
         "FX fixing lag must be a day tenor, got: Period { multiplier: -1, unit: Day }"},
    };
    for (const auto& [s, text] : refused) {
        const auto result = FxIndex::from_spec(s);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error().display(), text);
    }
}

TEST(FxIndex, MtmFixingDates) {
    const auto spot = *FxIndex::for_pair(ccy("GBP"), ccy("USD"));
    // An index without a reset convention reports an error and does not fall back on its two-day
    // spot lag.
    EXPECT_EQ(spot.mtm_fixing_date(ymd(2024, 3, 5)).error().display(),
              "no MtM reset convention is published for FX pair GBPUSD (no ISDA MTM Matrix entry); "
              "refusing to date an MtM reset fixing off the spot settlement convention");

    const auto gblo = *calendars::lookup::lookup("GBLO");
    // Good Friday, 29 March, is closed in London as well as Easter Monday, so counting back from 2
    // April gives 28 March and then 27 March.
    const auto reset = spot.with_mtm_reset(gblo, 2);
    // Tuesday 2 April 2024, after Easter Monday in London: two London days back
    // is Wednesday 27 March.
    EXPECT_EQ(reset.mtm_fixing_date(ymd(2024, 4, 2)), ymd(2024, 3, 27));
    // A value date on a closed day rolls back first (Saturday -> Friday 8 March).
    EXPECT_EQ(reset.mtm_fixing_date(ymd(2024, 3, 9)), ymd(2024, 3, 6));

    // A second reset convention replaces the first.
    const auto usny = *calendars::lookup::lookup("USNY");
    const auto replaced = reset.with_mtm_reset(usny, 1);
    EXPECT_EQ(replaced.mtm_reset_lag_days(), 1);
    EXPECT_EQ(replaced.mtm_calendar().get(), usny.get());
    // No day exists before the minimum date, so stepping back one business day gives an error.
    EXPECT_FALSE(replaced.mtm_fixing_date(Date::min()).has_value());
}

}  // namespace
}  // namespace zadezozad::indices
