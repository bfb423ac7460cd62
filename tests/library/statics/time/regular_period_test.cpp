#include "statics/time/regular_period.hpp"

#include <gtest/gtest.h>

#include "statics/calendars/null_calendar.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::time {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Period kMonth(1, PeriodEnum::Month);
const Period kQuarter(3, PeriodEnum::Month);
const Period kHalf(6, PeriodEnum::Month);
const Period kYear(1, PeriodEnum::Year);
const Period kWeek(1, PeriodEnum::Week);

TEST(RegularPeriod, OneTenorOnTheBondsOwnCycle) {
    const calendars::NullCalendar nominal;
    struct Case {
        Date start, end;
        Period tenor;
        bool regular;
    };
    const Case cases[] = {
        {ymd(2023, 8, 31), ymd(2024, 2, 29), kHalf, true},   // clamped forward
        {ymd(2024, 2, 29), ymd(2024, 8, 31), kHalf, true},   // both month ends, six months apart
        {ymd(2023, 9, 30), ymd(2024, 3, 31), kHalf, true},   // 30 September to 31 March
        {ymd(2024, 4, 30), ymd(2024, 10, 31), kHalf, true},  // 30 April to 31 October
        {ymd(2025, 2, 28), ymd(2025, 8, 31), kHalf, true},
        {ymd(2024, 1, 31), ymd(2024, 2, 29), kMonth, true},
        {ymd(2023, 2, 28), ymd(2023, 3, 31), kMonth, true},
        {ymd(2023, 11, 30), ymd(2024, 2, 29), kQuarter, true},
        {ymd(2020, 2, 29), ymd(2021, 2, 28), kYear, true},
        {ymd(2023, 2, 28), ymd(2024, 2, 29), kYear, true},
        {ymd(2024, 1, 7), ymd(2024, 1, 14), kWeek, true},
        {ymd(2024, 2, 10), ymd(2024, 2, 29), kHalf, false},  // a stub
        {ymd(2024, 2, 29), ymd(2024, 8, 29), kHalf, true},   // the 29th's own cycle
        {ymd(2024, 2, 28), ymd(2024, 8, 31), kHalf, false},  // neither the 28th's cycle nor month ends
        {ymd(2020, 1, 15), ymd(2020, 4, 15), kHalf, false},
        {ymd(2020, 1, 15), ymd(2020, 7, 16), kHalf, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one_regular_period(c.start, c.end, c.tenor, nominal), c.regular)
            << c.start.to_string() << " " << c.end.to_string();
        // Nominal dates are also regular for the rolled-date test.
        if (c.regular) EXPECT_TRUE(about_one_regular_period(c.start, c.end, c.tenor)) << c.start.to_string();
    }
}

TEST(RegularPeriod, RolledEndsStayRegular) {
    const calendars::WeekendsOnly weekends;
    // 15 July 2023 is a Saturday: its coupon rolls to Monday 17 July, or back to Friday 14 July.
    EXPECT_TRUE(one_regular_period(ymd(2023, 1, 16), ymd(2023, 7, 17), kHalf, weekends));
    EXPECT_TRUE(one_regular_period(ymd(2023, 7, 14), ymd(2024, 1, 15), kHalf, weekends));
    EXPECT_FALSE(one_regular_period(ymd(2023, 1, 13), ymd(2023, 7, 17), kHalf, weekends));
    // On no known calendar a few days either side pass; a quarter does not pass for a half-year, nor a fortnight
    // for a week.
    EXPECT_TRUE(about_one_regular_period(ymd(2021, 1, 18), ymd(2021, 7, 15), kHalf));
    EXPECT_TRUE(about_one_regular_period(ymd(2021, 1, 15), ymd(2021, 7, 20), kHalf));
    EXPECT_FALSE(about_one_regular_period(ymd(2021, 1, 15), ymd(2021, 4, 15), kHalf));
    EXPECT_FALSE(about_one_regular_period(ymd(2021, 1, 15), ymd(2021, 8, 15), kHalf));
    EXPECT_FALSE(about_one_regular_period(ymd(2024, 1, 7), ymd(2024, 1, 21), kWeek));
}

TEST(RegularPeriod, StepsOnTheMonthEndCycle) {
    EXPECT_EQ(step_on_cycle(ymd(2020, 2, 29), -1, kHalf, true), ymd(2019, 8, 31));
    EXPECT_EQ(step_on_cycle(ymd(2020, 2, 29), -1, kHalf, false), ymd(2019, 8, 29));
    EXPECT_EQ(step_on_cycle(ymd(2020, 2, 29), -3, kHalf, true), ymd(2018, 8, 31));
    EXPECT_EQ(step_on_cycle(ymd(2020, 2, 28), -1, kHalf, true), ymd(2019, 8, 28));  // not a month end
    EXPECT_EQ(step_on_cycle(ymd(2024, 1, 14), 2, kWeek, true), ymd(2024, 1, 28));
    EXPECT_EQ(step_on_cycle(ymd(1, 3, 31), -1, kYear, true), std::nullopt);
}

}  // namespace
}  // namespace zadezozad::time
