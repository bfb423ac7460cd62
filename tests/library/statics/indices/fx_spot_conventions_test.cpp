/*
 * Compares the spot and forward date functions with a second, deliberately plain calculation that
 * walks one day at a time. kPairs restates the convention table, and its rows are matched with
 * FX_PAIR_CONVENTIONS by position, so both must keep the same order. For each pair and trade date,
 * expected_spot gives the spot date and expected_forward starts from that spot, not from the trade
 * date. The remaining tests pin single dates, pairs outside the table, points factors and errors
 * at the limits of the date range.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "statics/indices/fx_spot_conventions.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date_steps.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::indices {
namespace {

using time::Currency;

Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }
Currency ccy(std::string_view code) { return *Currency::from_str(code); }

// One expected row of the convention table. USNY is left out of the centres because the test
// appends it to every calendar code.
struct PairRow {
    const char* base;
    const char* quote;
    // The order matters: the codes are joined with commas and compared as text with the table's
    // calendar.
    std::vector<std::string> centres;
    // Counted in business days of the centres alone; a New York holiday still counts.
    std::uint32_t spot_lag;
    // 100 for the rows quoted in JPY or HUF, 10000 for the others.
    std::uint32_t points_factor;
};

// The spot conventions as published, row by row.
const std::vector<PairRow> kPairs = {
    {"EUR", "USD", {"EUTA"}, 2, 10000},         {"EUR", "GBP", {"GBLO", "EUTA"}, 2, 10000},
    {"EUR", "SEK", {"EUTA", "SEST"}, 2, 10000}, {"GBP", "USD", {"GBLO"}, 2, 10000},
    {"USD", "CAD", {"CATO"}, 1, 10000},         {"GBP", "CAD", {"CATO", "GBLO"}, 2, 10000},
    {"USD", "NOK", {"NOOS"}, 2, 10000},         {"USD", "SEK", {"SEST"}, 2, 10000},
    {"CHF", "SEK", {"SEST", "CHZU"}, 2, 10000}, {"USD", "CHF", {"CHZU"}, 2, 10000},
    {"SEK", "NOK", {"SEST", "NOOS"}, 2, 10000}, {"AUD", "USD", {"AUSY"}, 2, 10000},
    {"USD", "JPY", {"JPTO"}, 2, 100},           {"NZD", "USD", {"NZAU"}, 2, 10000},
    {"AUD", "NZD", {"NZAU", "AUSY"}, 2, 10000}, {"USD", "INR", {"INMU"}, 2, 10000},
    {"USD", "TRY", {"TRIS"}, 1, 10000},         {"USD", "CLP", {"CLSA"}, 1, 10000},
    {"USD", "MXN", {"MXMC"}, 2, 10000},         {"USD", "ZAR", {"ZAJO"}, 2, 10000},
    {"USD", "BRL", {"BRBD"}, 2, 10000},         {"USD", "CNH", {"HKHK"}, 2, 10000},
    {"USD", "HKD", {"HKHK"}, 2, 10000},         {"USD", "SGD", {"SGSI"}, 2, 10000},
    {"USD", "DKK", {"DKCO"}, 2, 10000},         {"EUR", "CHF", {"CHZU", "EUTA"}, 2, 10000},
    {"EUR", "JPY", {"JPTO", "EUTA"}, 2, 100},   {"EUR", "NOK", {"NOOS", "EUTA"}, 2, 10000},
    {"EUR", "DKK", {"DKCO", "EUTA"}, 2, 10000}, {"EUR", "PLN", {"PLWA", "EUTA"}, 2, 10000},
    {"EUR", "HUF", {"HUBU", "EUTA"}, 2, 100},   {"EUR", "CZK", {"CZPR", "EUTA"}, 2, 10000},
};

// Open when every one of the calendars is open.
struct Centres {
    std::vector<calendars::CalendarHandle> calendars;
    explicit Centres(const std::vector<std::string>& codes) {
        // An unknown code would be dereferenced as an error here, so list only codes that lookup
        // knows.
        for (const auto& code : codes) calendars.push_back(*calendars::lookup::lookup(code));
    }
    bool open(Date d) const {
        for (const auto& c : calendars) {
            if (!c->is_business_day(d)) return false;
        }
        return true;
    }
};

// Spot written out from its definition: count the lag in business days of
// the pair's centres, then move on until USD settles too.
Date expected_spot(const Centres& centres, const Centres& usny, std::uint32_t lag, Date trade) {
    // The trade date itself is never counted, and it may be a closed day. For EUR/USD traded on
    // Saturday 6 July 2024, Sunday is skipped, Monday the 8th is day one and Tuesday the 9th is
    // day two.
    Date d = trade;
    for (std::uint32_t n = 0; n < lag;) {
        d = *d.add_days(1);
        // Only the pair's centres are asked here. Testing New York as well would lengthen the lag:
        // for EUR/USD traded on 2 July 2024, 4 July must count as day two before the loop below
        // moves spot to the 5th.
        if (centres.open(d)) ++n;
    }
    while (!(centres.open(d) && usny.open(d))) d = *d.add_days(1);
    return d;
}

// Modified following on the centres and USD together: a forward settles in
// both currencies and in New York.
Date expected_forward(const Centres& centres, const Centres& usny, Date spot, const time::Period& tenor) {
    const auto open = [&](Date d) { return centres.open(d) && usny.open(d); };
    // The tenor is added in calendar terms, so the target can fall on a closed day.
    const Date target = *time::add_period(spot, tenor);
    Date d = target;
    while (!open(d)) d = *d.add_days(1);
    // The month is compared with the target's, not with that of spot. A target of Sunday 30 June
    // 2024 first rolls to 1 July, which is another month, so the search turns back and ends on
    // Friday 28 June.
    if (d.month() != target.month()) {
        // Start again from the target: d is already on an open day in the next month, so the
        // backward loop would stop there at once.
        d = target;
        while (!open(d)) d = *d.add_days(-1);
    }
    return d;
}

TEST(FxSpotConventions, EveryPairSettlesOnItsCentresAndUsd) {
    // This must stop the test on a mismatch, because the loop below indexes both tables with the
    // same i.
    ASSERT_EQ(FX_PAIR_CONVENTIONS.size(), kPairs.size());
    // Kept apart from the pair's centres, since New York decides where spot may land but not how
    // the lag is counted.
    const Centres usny({"USNY"});
    const time::Period tenors[] = {*time::Period::from_str("1W"), *time::Period::from_str("1M"),
                                   *time::Period::from_str("3M"), *time::Period::from_str("1Y")};
    for (std::size_t i = 0; i < kPairs.size(); ++i) {
        const PairRow& p = kPairs[i];
        const FxPairConvention& row = FX_PAIR_CONVENTIONS[i];
        std::string centres_code;
        for (const auto& c : p.centres) centres_code += (centres_code.empty() ? "" : ",") + c;
        // The whole row is compared as one text, for example "EUR/GBP GBLO,EUTA|USNY 2 10000", so
        // a failure shows every field.
        EXPECT_EQ(fmt::format("{}/{} {} {} {}", row.base.code(), row.quote.code(), row.calendar, row.spot_lag,
                              row.points_factor),
                  fmt::format("{}/{} {}|USNY {} {}", p.base, p.quote, centres_code, p.spot_lag,
                              p.points_factor));
        // Quote and base are passed in reverse on purpose: the factor must not depend on the
        // orientation.
        EXPECT_EQ(indices::fx_conventions::points_factor(p.quote, p.base), p.points_factor);

        const Centres centres(p.centres);
        // Every calendar day is a trade date, weekends and holidays included, and the range runs
        // past New Year so that lags crossing the year end are covered.
        for (Date trade = ymd(2024, 1, 1); trade <= ymd(2025, 1, 10); trade = *trade.add_days(1)) {
            const Date spot = expected_spot(centres, usny, p.spot_lag, trade);
            // Either orientation of the pair settles alike.
            ASSERT_EQ(indices::fx_conventions::resolve_spot(ccy(p.base), ccy(p.quote), trade), spot)
                << p.base << p.quote << " " << trade.to_string();
            ASSERT_EQ(indices::fx_conventions::resolve_spot(ccy(p.quote), ccy(p.base), trade), spot)
                << p.quote << p.base << " " << trade.to_string();
            for (const auto& tenor : tenors) {
                ASSERT_EQ(indices::fx_conventions::forward_value_date(ccy(p.base), ccy(p.quote), trade, tenor),
                          expected_forward(centres, usny, spot, tenor))
                    << p.base << p.quote << " " << trade.to_string() << " " << tenor.to_string();
            }
        }
    }
}

TEST(FxSpotConventions, NamedDates) {
    const auto eur = ccy("EUR"), usd = ccy("USD"), cad = ccy("CAD");
    // T+2 on EUTA is 4 July, closed in New York: spot moves to the 5th.
    EXPECT_EQ(indices::fx_conventions::resolve_spot(eur, usd, ymd(2024, 7, 2)), ymd(2024, 7, 5));
    // USD/CAD has a lag of one day, so a Monday trade settles on Tuesday.
    EXPECT_EQ(indices::fx_conventions::resolve_spot(usd, cad, ymd(2024, 3, 4)), ymd(2024, 3, 5));
    // Spot 31 May + 1M is Sunday 30 June: modified following rolls back to the 28th.
    EXPECT_EQ(indices::fx_conventions::forward_value_date(eur, usd, ymd(2024, 5, 29), time::Period(1, time::PeriodEnum::Month)),
              ymd(2024, 6, 28));
    // Spot 4 June + 1M is 4 July: open in TARGET but not in New York, so the
    // forward settles on the 5th.
    EXPECT_EQ(indices::fx_conventions::resolve_spot(eur, usd, ymd(2024, 5, 31)), ymd(2024, 6, 4));
    EXPECT_EQ(indices::fx_conventions::forward_value_date(eur, usd, ymd(2024, 5, 31), time::Period(1, time::PeriodEnum::Month)),
              ymd(2024, 7, 5));
    // Spot 30 April 2027 + 1M is Sunday 30 May; the 31st is Memorial Day, so
    // modified following rolls back to Friday the 28th.
    EXPECT_EQ(indices::fx_conventions::forward_value_date(eur, usd, ymd(2027, 4, 28), time::Period(1, time::PeriodEnum::Month)),
              ymd(2027, 5, 28));
}

TEST(FxSpotConventions, PairsOutsideTheTableUseBothSettlementCentres) {
    const auto usd = ccy("USD"), krw = ccy("KRW"), xau = ccy("XAU"), xag = ccy("XAG");
    // Both centres count towards the lag here, unlike a table row, where New York is checked only
    // at the end. The second counted day is therefore open in both, and no further move is needed.
    const Centres both({"USNY", "KRSE"});
    for (Date trade = ymd(2024, 1, 1); trade <= ymd(2024, 12, 31); trade = *trade.add_days(1)) {
        Date d = trade;
        for (int n = 0; n < 2;) {
            d = *d.add_days(1);
            if (both.open(d)) ++n;
        }
        ASSERT_EQ(indices::fx_conventions::resolve_spot(usd, krw, trade), d) << trade.to_string();
    }
    const auto no_centre = indices::fx_conventions::resolve_spot(xau, usd, ymd(2024, 1, 2));
    ASSERT_FALSE(no_centre.has_value());
    EXPECT_EQ(no_centre.error().display(), "no settlement center for currency: XAU");
    // The base is reported before the quote.
    EXPECT_EQ(indices::fx_conventions::resolve_spot(xag, xau, ymd(2024, 1, 2)).error().display(),
              "no settlement center for currency: XAG");
    // With a valid base, the missing centre of the quote is still reported.
    EXPECT_EQ(indices::fx_conventions::resolve_spot(usd, xau, ymd(2024, 1, 2)).error().display(),
              "no settlement center for currency: XAU");
}

TEST(FxSpotConventions, PointsFactors) {
    // GBP/JPY has no table row and still gives 100, while USD/KRW, also without one, gives 10000.
    // HUF/EUR checks the reversed order.
    const std::tuple<const char*, const char*, std::uint32_t> cases[] = {
        {"USD", "JPY", 100}, {"EUR", "JPY", 100}, {"EUR", "HUF", 100}, {"HUF", "EUR", 100},
        {"GBP", "JPY", 100}, {"USD", "KRW", 10000}, {"EUR", "USD", 10000}};
    for (const auto& [base, quote, factor] : cases) {
        EXPECT_EQ(indices::fx_conventions::points_factor(base, quote), factor) << base << quote;
    }
}

TEST(FxSpotConventions, DatesAtTheEndOfTheRangeAreErrorsNotCrashes) {
    // Counting the lag needs a day after the maximum date, which does not exist.
    const auto result = indices::fx_conventions::resolve_spot(ccy("EUR"), ccy("USD"), Date::max());
    EXPECT_FALSE(result.has_value());
    // The trade date is ordinary and its spot can be found; adding two billion years is what
    // leaves the date range.
    const auto forward = indices::fx_conventions::forward_value_date(
        ccy("EUR"), ccy("USD"), ymd(2024, 1, 2), time::Period(2000000000, time::PeriodEnum::Year));
    EXPECT_FALSE(forward.has_value());
}

}  // namespace
}  // namespace zadezozad::indices
