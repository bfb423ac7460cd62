/*
 * Checks date adjustment, month-end logic, business-day steps and counts, and how searches behave
 * at the ends of the supported date range. The same operations run on a calendar with plain
 * weekends, on one without holidays, and on one with a Friday and Saturday weekend, so shared
 * logic can be told apart from what a calendar adds. Results that would leave the range are
 * expected as error values.
 */
#include <gtest/gtest.h>

#include "calendar_test_support.hpp"
#include "statics/calendars/data_calendar.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "statics/calendars/weekends_only.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::calendars {
namespace {

using testing::D;
using testing::Ds;
using BDC = BusinessDayConvention;

// One start date and convention with two expected results, because adjust and adjust_settlement
// can differ for the same input.
struct AdjustCase {
    const char* date;
    BDC::Kind convention;
    const char* adjusted;
    const char* settled;
};

TEST(CalendarCommon, AdjustAndSettleOnWeekendsOnly) {
    const WeekendsOnly cal;
    // Settlement keeps to the month where Nearest would leave it: Sunday 2024-06-30 adjusts to
    // July 1 but settles on Friday June 28. None leaves the date alone in adjust, yet settlement
    // still moves it to a business day. The half-month rule also refuses to cross the 15th, so
    // Saturday April 15 goes back to the 14th, where ModifiedFollowing goes on to the 17th.
    const AdjustCase cases[] = {
        {"2023-09-30", BDC::Following, "2023-10-02", "2023-10-02"},
        {"2023-09-30", BDC::ModifiedFollowing, "2023-09-29", "2023-09-29"},
        {"2023-09-30", BDC::Preceding, "2023-09-29", "2023-09-29"},
        {"2023-09-30", BDC::Nearest, "2023-09-29", "2023-09-29"},
        {"2024-06-30", BDC::Nearest, "2024-07-01", "2024-06-28"},
        {"2023-10-01", BDC::ModifiedPreceding, "2023-10-02", "2023-10-02"},
        {"2023-04-15", BDC::HalfMonthModifiedFollowing, "2023-04-14", "2023-04-14"},
        {"2023-04-15", BDC::ModifiedFollowing, "2023-04-17", "2023-04-17"},
        {"2023-09-30", BDC::None, "2023-09-30", "2023-09-29"},
        {"2023-10-01", BDC::None, "2023-10-01", "2023-10-02"},
        {"2023-09-29", BDC::Following, "2023-09-29", "2023-09-29"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cal.adjust(D(c.date), c.convention).value(), D(c.adjusted)) << c.date << " " << int(c.convention);
        EXPECT_EQ(cal.adjust_settlement(D(c.date), c.convention).value(), D(c.settled))
            << c.date << " " << int(c.convention);
    }
}

TEST(CalendarCommon, MonthEndsAndAdvance) {
    const WeekendsOnly cal;
    // Saturday March 30 follows the month's last business day, Friday the 29th. It therefore
    // counts as a month-end anchor without being the end of month itself.
    EXPECT_TRUE(cal.is_month_end_anchor(D("2024-03-30")));
    EXPECT_FALSE(cal.is_end_of_month(D("2024-03-30")));
    EXPECT_TRUE(cal.is_month_end_anchor(D("2024-03-29")));
    EXPECT_TRUE(cal.is_end_of_month(D("2024-03-29")));
    EXPECT_FALSE(cal.is_month_end_anchor(D("2024-03-28")));
    EXPECT_EQ(cal.end_of_month(D("2023-09-05")).value(), D("2023-09-29"));

    using time::PeriodEnum;
    // With the flag set, a start at month end lands on the last business day of the target month,
    // April 30. Without it the day number is kept, giving April 29.
    EXPECT_EQ(cal.advance(D("2024-03-29"), 1, PeriodEnum::Month, BDC::Following, true).value(), D("2024-04-30"));
    EXPECT_EQ(cal.advance(D("2024-03-29"), 1, PeriodEnum::Month, BDC::Following, false).value(), D("2024-04-29"));
    EXPECT_EQ(cal.advance(D("2023-02-28"), 6, PeriodEnum::Month, BDC::Following, true).value(), D("2023-08-31"));
    EXPECT_EQ(cal.advance(D("2023-02-28"), 6, PeriodEnum::Month, BDC::Following, false).value(), D("2023-08-28"));
    // Day and week steps ignore the flag.
    EXPECT_EQ(cal.advance(D("2024-03-29"), 3, PeriodEnum::Day, BDC::Following, true).value(), D("2024-04-01"));
    auto overflow = cal.advance(D("9999-12-01"), 1, PeriodEnum::Year, BDC::Following, false);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().display(), "date arithmetic overflow");
}

TEST(CalendarCommon, StepsAndCounts) {
    const WeekendsOnly cal;
    // Zero steps return the date untouched, even on a Saturday. From the same day, one step
    // forward gives Monday and one step back gives Friday.
    EXPECT_EQ(cal.add_business_days(D("2023-09-30"), 0).value(), D("2023-09-30"));
    EXPECT_EQ(cal.add_business_days(D("2023-09-30"), 1).value(), D("2023-10-02"));
    EXPECT_EQ(cal.add_business_days(D("2023-09-30"), -1).value(), D("2023-09-29"));
    EXPECT_EQ(cal.add_business_days(D("2024-07-01"), 10).value(), D("2024-07-15"));
    // The start counts and the end does not, so Friday to Monday is 1. With the dates reversed
    // this count is 0, whereas the inclusive variant below turns negative.
    EXPECT_EQ(cal.business_days_between(D("2023-09-29"), D("2023-10-02")), 1);
    EXPECT_EQ(cal.business_days_between(D("2023-10-02"), D("2023-09-29")), 0);
    EXPECT_EQ(cal.business_days_between_inc(D("2023-09-29"), D("2023-10-02"), true, true), 2);
    EXPECT_EQ(cal.business_days_between_inc(D("2023-10-02"), D("2023-09-29"), true, true), -2);
    EXPECT_EQ(cal.business_days_between_inc(D("2023-09-30"), D("2023-09-30"), true, true), 0);
    EXPECT_EQ(cal.business_days_between(D("2024-07-01"), D("2024-07-08")), 5);
    // Both ends belong to the range, and the last argument decides whether weekend days are
    // listed.
    EXPECT_EQ(cal.holiday_list(D("2024-07-01"), D("2024-07-07"), true), Ds({"2024-07-06", "2024-07-07"}));
    EXPECT_TRUE(cal.holiday_list(D("2024-07-01"), D("2024-07-07"), false).empty());
    EXPECT_EQ(cal.business_day_list(D("2024-07-05"), D("2024-07-08")), Ds({"2024-07-05", "2024-07-08"}));
    EXPECT_TRUE(cal.business_day_list(D("2024-07-08"), D("2024-07-05")).empty());
}

TEST(CalendarCommon, NullCalendarIsPlainDayArithmetic) {
    const NullCalendar cal;
    EXPECT_EQ(cal.add_business_days(D("2024-03-10"), -3).value(), D("2024-03-07"));
    // Ten days lie between the dates; leaving out both ends keeps March 2 to 10, which is nine.
    EXPECT_EQ(cal.business_days_between_inc(D("2024-03-01"), D("2024-03-11"), false, false), 9);
    EXPECT_EQ(cal.business_days_between(D("2024-03-01"), D("2024-03-11")), 10);
    EXPECT_TRUE(cal.holiday_list(D("2024-01-01"), D("2024-12-31"), true).empty());
    EXPECT_EQ(cal.end_of_month(D("2024-02-03")).value(), D("2024-02-29"));
    for (auto c : {BDC::Following, BDC::Nearest, BDC::None}) {
        EXPECT_EQ(cal.adjust(D("2024-03-09"), c).value(), D("2024-03-09"));
        EXPECT_EQ(cal.adjust_settlement(D("2024-03-09"), c).value(), D("2024-03-09"));
    }
    EXPECT_FALSE(cal.add_business_days(D("9999-12-31"), 1));
    // INT64_MIN has no positive counterpart in 64 bits, so a step count that is simply negated
    // would overflow. An error is expected instead.
    EXPECT_FALSE(cal.add_business_days(D("2024-01-01"), INT64_MIN));
}

// Searches that would run off the date range report an error value.
TEST(CalendarCommon, SearchesAtTheEndsOfTheDateRange) {
    // The weekend flags start at Monday, so the two set ones are Friday and Saturday. That makes
    // the last supported date a non-business day with nothing after it to move to.
    const auto fri_sat = DataCalendar::create("fri-sat", {}, {false, false, false, false, true, true, false}).value();
    const Date last = D("9999-12-31");  // a Friday
    auto f = fri_sat.adjust(last, BDC::Following);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().display(), "date overflow advancing to business day");
    // The modified rule still has an answer, because it can turn back to Thursday when the forward
    // search finds no day.
    EXPECT_EQ(fri_sat.adjust(last, BDC::ModifiedFollowing).value(), D("9999-12-30"));
    EXPECT_EQ(fri_sat.adjust_settlement(last, BDC::Following).error().display(),
              "date overflow advancing to settlement day");
    EXPECT_EQ(fri_sat.add_business_days(last, 1).error().display(), "date overflow advancing business days");
    const WeekendsOnly we;
    EXPECT_EQ(we.add_business_days(D("0001-01-01"), -1).error().display(), "date underflow advancing business days");
    // The start is itself a business day, so no step back is needed and no underflow occurs.
    EXPECT_EQ(we.previous_business_day(D("0001-01-01")).value(), D("0001-01-01"));  // a Monday
    // There is no following day to look at here, and the last date must still count as a month
    // end.
    EXPECT_TRUE(we.is_month_end_anchor(last));
}

}  // namespace
}  // namespace zadezozad::calendars
