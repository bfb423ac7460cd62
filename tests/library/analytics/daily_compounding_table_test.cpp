/*
 * Checks daily compounding from a prebuilt table against a plain walk over the same business days.
 * One store of synthetic fixings, with a single business day left out, feeds both sides, and they
 * must agree on the product, the total weight and the date where the realised part stops. The
 * other tests pin which ranges the table refuses and that tables built over different ranges give
 * one coupon equal numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "analytics/daily_compounding_table.hpp"
#include "market/fixing_store.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::analytics {
namespace {

Date D(std::string_view text) { return Date::parse(text).value(); }

// The walk and the tables share this calendar and day count; with different ones their steps and
// weights would not line up.
const calendars::WeekendsOnly kCalendar;
const time::DayCountFraction kAct360 = time::DayCountFraction::Act360;

// Business-day fixings from January to June 2025, none on 15 April.
market::FixingStore store() {
    market::FixingStore out;
    int k = 0;
    for (Date d = D("2025-01-02"); d < D("2025-07-01"); d = d.add_days(1).value()) {
        if (!kCalendar.is_business_day(d) || d == D("2025-04-15")) continue;
        // The counter moves only on days that are stored, and the rate cycles through 13 values
        // from 0.04 to 0.0412, so neighbouring days differ and a product taken one day off would
        // not match.
        out.insert("SOFR", d, 0.04 + 0.0001 * double(k++ % 13), market::FixingProvenance::Published);
    }
    return out;
}

// The realised days walked one by one, as a coupon compounds them, a day
// without a fixing at 1.
DailyCompoundingTable::Realised walked(const market::FixingStore& fixings, Date first, Date window_end,
                                       Date reference) {
    DailyCompoundingTable::Realised out;
    Date d = first;
    while (d < window_end && d < reference) {
        // Only the window end cuts a step short; the reference merely stops the walk. With the
        // window ending on Saturday 1 March, Friday 28 February weighs 1/360 instead of 3/360,
        // while a reference on Saturday 15 March leaves Friday 14 March its full 3/360 and the
        // walk resumes on Monday 17 March.
        const Date e = std::min(window_end, kCalendar.add_business_days(d, 1).value());
        const double w = kAct360.year_fraction(d, e);
        out.product *= 1.0 + fixings.fixing("SOFR", d).value_or(ActiveReal(0.0)).value() * w;
        // The weight is added even when the fixing is missing, so the total covers the whole span
        // from the first day to the resume date.
        out.total += w;
        d = e;
    }
    out.resume = d;
    return out;
}

TEST(DailyCompoundingTable, CompoundsAsTheDayByDayWalk) {
    const market::FixingStore fixings = store();
    const DailyCompoundingTable table("SOFR", kCalendar, kAct360, D("2025-01-06"), D("2025-06-30"), fixings);
    struct Case {
        const char* label;
        const char* first;
        const char* window_end;
        const char* reference;
    };
    for (const Case& c : {
             Case{"within one block", "2025-01-06", "2025-01-21", "2025-06-30"},
             Case{"across blocks", "2025-01-07", "2025-04-07", "2025-06-30"},
             Case{"reference inside the window", "2025-02-03", "2025-05-05", "2025-03-12"},
             Case{"reference on a weekend", "2025-02-03", "2025-05-05", "2025-03-15"},
             Case{"window ending on a weekend", "2025-02-03", "2025-03-01", "2025-06-30"},
             Case{"one day", "2025-06-27", "2025-06-30", "2025-06-30"},
             Case{"over the missing fixing", "2025-04-01", "2025-05-01", "2025-06-30"},
             Case{"ending on the missing fixing", "2025-04-01", "2025-04-16", "2025-04-15"},
             Case{"the missing fixing's day alone", "2025-04-15", "2025-04-16", "2025-06-30"},
         }) {
        const auto got = table.compound(D(c.first), D(c.window_end), D(c.reference));
        ASSERT_TRUE(got) << c.label;
        const auto expected = walked(fixings, D(c.first), D(c.window_end), D(c.reference));
        // The tolerance is relative to the product because the table may multiply the factors in
        // another grouping than the walk, which changes the rounding.
        EXPECT_NEAR(got->product, expected.product, 1e-15 * expected.product) << c.label;
        EXPECT_NEAR(got->total, expected.total, 1e-15) << c.label;
        EXPECT_EQ(got->resume, expected.resume) << c.label;
        // The steps it names are those walked, the last one possibly short.
        EXPECT_EQ(table.day(got->begin), D(c.first)) << c.label;
        const Date last = table.day(got->end - 1);
        EXPECT_LT(last, std::min(D(c.window_end), D(c.reference))) << c.label;
        EXPECT_EQ(got->last_weight, kAct360.year_fraction(last, got->resume)) << c.label;
        // The gaps it names are the days walked without a fixing, each with its window and weight.
        std::vector<Date> gaps;
        for (std::size_t g = got->gaps_begin; g < got->gaps_end; ++g) {
            const Date gap = table.day(table.gap(g));
            gaps.push_back(gap);
            // A gap's window runs to the next business day, cut at the resume date if that comes
            // first: 15 April runs to 16 April and weighs 1/360.
            EXPECT_EQ(table.gap_end(*got, g), std::min(table.next(table.gap(g)), got->resume)) << c.label;
            EXPECT_EQ(table.gap_weight(*got, g), kAct360.year_fraction(gap, table.gap_end(*got, g))) << c.label;
        }
        // The resume date decides, not the window end: with the reference on 15 April the walk
        // stops there, so a window ending on 16 April names no gap.
        const bool over_gap = D(c.first) <= D("2025-04-15") && D("2025-04-15") < got->resume;
        EXPECT_EQ(gaps, over_gap ? std::vector<Date>{D("2025-04-15")} : std::vector<Date>{}) << c.label;
    }
}

TEST(DailyCompoundingTable, RefusesDaysItDoesNotStep) {
    const market::FixingStore fixings = store();
    const DailyCompoundingTable table("SOFR", kCalendar, kAct360, D("2025-01-06"), D("2025-06-30"), fixings);
    EXPECT_FALSE(table.compound(D("2025-02-01"), D("2025-03-03"), D("2025-06-30"))) << "a first day off the calendar";
    // The reference on 15 July lets the realised days run beyond the table's end on 30 June.
    EXPECT_FALSE(table.compound(D("2025-06-02"), D("2025-08-01"), D("2025-07-15"))) << "days past the table";
    EXPECT_FALSE(table.compound(D("2024-11-04"), D("2025-01-10"), D("2025-06-30"))) << "days before the table";
    EXPECT_TRUE(table.compound(D("2025-04-16"), D("2025-05-01"), D("2025-06-30"))) << "after the missing fixing";
}

// A coupon compounds the same numbers whatever range the table was built
// for, so a trade values alike in any book.
TEST(DailyCompoundingTable, ACouponsProductDoesNotDependOnTheTablesRange) {
    const market::FixingStore fixings = store();
    const DailyCompoundingTable wide("SOFR", kCalendar, kAct360, D("2025-01-02"), D("2025-06-30"), fixings);
    const DailyCompoundingTable narrow("SOFR", kCalendar, kAct360, D("2025-03-03"), D("2025-05-20"), fixings);
    // The window ends after the narrow table does, but the reference on 20 May stops the walk
    // first, so both tables hold the steps needed.
    const auto a = wide.compound(D("2025-04-16"), D("2025-06-04"), D("2025-05-20")).value();
    const auto b = narrow.compound(D("2025-04-16"), D("2025-06-04"), D("2025-05-20")).value();
    // Equality is exact here. Floating-point products depend on how factors are grouped, so the
    // grouping must not shift with the table's start.
    EXPECT_EQ(a.product, b.product);
    EXPECT_EQ(a.total, b.total);
    EXPECT_EQ(a.resume, b.resume);
}

}  // namespace
}  // namespace zadezozad::analytics
