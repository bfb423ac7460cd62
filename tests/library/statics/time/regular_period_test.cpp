#include "statics/time/regular_period.hpp"

#include <gtest/gtest.h>

#include <vector>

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

// The accrual dates a stated schedule is read as, on the cycle its dates give.
std::vector<Date> read_as(const std::vector<Date>& dates, const Period& tenor, bool end_of_month,
                          const calendars::Calendar& calendar) {
    return CouponCycle::stated(dates, tenor, end_of_month, calendar).accrual_dates(dates, calendar);
}

TEST(RegularPeriod, OneTenorOnTheBondsOwnCycle) {
    const calendars::NullCalendar nominal;
    struct Case {
        Date start, end;
        Period tenor;
        bool regular;
    };
    // Each period stated alone: its cycle is read from its end, and among the days that end fits, from its start.
    const Case cases[] = {
        {ymd(2023, 8, 31), ymd(2024, 2, 29), kHalf, true},   // 29 February fits month ends, which 31 August is on
        {ymd(2024, 2, 29), ymd(2024, 8, 31), kHalf, true},   // both month ends, six months apart
        {ymd(2023, 9, 30), ymd(2024, 3, 31), kHalf, true},   // 30 September to 31 March
        {ymd(2024, 4, 30), ymd(2024, 10, 31), kHalf, true},  // 30 April to 31 October
        {ymd(2025, 2, 28), ymd(2025, 8, 31), kHalf, true},
        {ymd(2023, 2, 28), ymd(2023, 3, 31), kMonth, true},
        {ymd(2023, 11, 30), ymd(2024, 2, 29), kQuarter, true},  // 30 November is on the 30th and the 31st
        {ymd(2023, 11, 28), ymd(2024, 2, 29), kQuarter, false},
        {ymd(2023, 2, 28), ymd(2024, 2, 29), kYear, true},   // the 29th, clamped in 2023
        {ymd(2024, 1, 7), ymd(2024, 1, 14), kWeek, true},
        {ymd(2024, 2, 10), ymd(2024, 2, 29), kHalf, false},  // a stub
        {ymd(2024, 2, 29), ymd(2024, 8, 29), kHalf, true},   // the 29th's own cycle
        {ymd(2024, 2, 28), ymd(2024, 8, 31), kHalf, false},  // neither the 28th's cycle nor month ends
        {ymd(2020, 1, 15), ymd(2020, 4, 15), kHalf, false},
        {ymd(2020, 1, 15), ymd(2020, 7, 16), kHalf, false},
    };
    for (const Case& c : cases) {
        const std::vector<Date> dates{c.start, c.end};
        const auto cycle = CouponCycle::stated(dates, c.tenor, false, nominal);
        EXPECT_EQ(cycle.regular_first(c.start, c.end, nominal), c.regular)
            << c.start.to_string() << " " << c.end.to_string();
    }
    // Read from the whole schedule, a month-end cycle is regular from 31 August, flag or not.
    const std::vector<Date> month_ends{ymd(2023, 8, 31), ymd(2024, 2, 29), ymd(2024, 8, 31)};
    const auto cycle = CouponCycle::stated(month_ends, kHalf, false, nominal);
    EXPECT_TRUE(cycle.regular_first(month_ends[0], month_ends[1], nominal));
    EXPECT_TRUE(cycle.regular_later(month_ends[1], month_ends[2], nominal));
    EXPECT_EQ(cycle.step(ymd(2024, 2, 29), -1, nominal), ymd(2023, 8, 31));
    // A generated cycle steps back from the maturity's day.
    const auto thirtieth = CouponCycle::generated(ymd(2025, 4, 30), kMonth, false);
    EXPECT_FALSE(thirtieth.regular_first(ymd(2024, 1, 31), ymd(2024, 2, 29), nominal));
    EXPECT_TRUE(thirtieth.regular_first(ymd(2024, 1, 30), ymd(2024, 2, 29), nominal));
    EXPECT_TRUE(CouponCycle::generated(ymd(2025, 4, 30), kMonth, true).regular_first(ymd(2024, 1, 31),
                                                                                        ymd(2024, 2, 29), nominal));
    for (const Case& c : cases) {
        // Nominal dates are also regular for the rolled-date test.
        if (c.regular) EXPECT_TRUE(about_one_regular_period(c.start, c.end, c.tenor)) << c.start.to_string();
    }
}

TEST(RegularPeriod, RolledCouponsStandForTheirCycleDatesButTheStartIsTakenAsItIs) {
    const calendars::WeekendsOnly weekends;
    // 15 July 2023 is a Saturday: its coupon rolls to Monday 17 July, or back to Friday 14 July.
    const std::vector<Date> rolled{ymd(2023, 1, 16), ymd(2023, 7, 17), ymd(2024, 1, 15), ymd(2024, 7, 15)};
    const auto cycle = CouponCycle::stated(rolled, kHalf, false, weekends);
    EXPECT_EQ(cycle.cycle_date(ymd(2023, 7, 17), weekends), ymd(2023, 7, 15));
    EXPECT_EQ(cycle.cycle_date(ymd(2023, 7, 14), weekends), ymd(2023, 7, 15));
    EXPECT_EQ(cycle.cycle_date(ymd(2023, 7, 18), weekends), std::nullopt);
    EXPECT_TRUE(cycle.regular_later(ymd(2023, 7, 17), ymd(2024, 1, 15), weekends));
    EXPECT_TRUE(cycle.regular_later(ymd(2023, 7, 14), ymd(2024, 1, 15), weekends));
    EXPECT_TRUE(cycle.regular_first(ymd(2023, 1, 15), ymd(2023, 7, 17), weekends));
    // An accrual start is never a roll: the Monday after a Sunday cycle date starts a stub.
    EXPECT_FALSE(cycle.regular_first(ymd(2023, 1, 16), ymd(2023, 7, 17), weekends));
    EXPECT_FALSE(cycle.regular_first(ymd(2023, 1, 13), ymd(2023, 7, 17), weekends));
    // A week's roll on a weekly cycle reads back to its own date, not the next week's.
    const auto weekly = CouponCycle::generated(ymd(2024, 1, 28), kWeek, false);
    EXPECT_EQ(weekly.cycle_date(ymd(2024, 1, 15), weekends), ymd(2024, 1, 14));
    EXPECT_TRUE(weekly.regular_later(ymd(2024, 1, 15), ymd(2024, 1, 21), weekends));
    // On no known calendar a few days either side pass; a quarter does not pass for a half-year, nor a fortnight
    // for a week.
    EXPECT_TRUE(about_one_regular_period(ymd(2021, 1, 18), ymd(2021, 7, 15), kHalf));
    EXPECT_TRUE(about_one_regular_period(ymd(2021, 1, 15), ymd(2021, 7, 20), kHalf));
    EXPECT_FALSE(about_one_regular_period(ymd(2021, 1, 15), ymd(2021, 4, 15), kHalf));
    EXPECT_FALSE(about_one_regular_period(ymd(2021, 1, 15), ymd(2021, 8, 15), kHalf));
    EXPECT_FALSE(about_one_regular_period(ymd(2024, 1, 7), ymd(2024, 1, 21), kWeek));
}

TEST(RegularPeriod, AStatedCycleIsTheOneDayEveryCouponIsOrRollsFrom) {
    const calendars::WeekendsOnly weekends;
    const calendars::NullCalendar nominal;
    // The 30th (29 February clamped) leaves the start 31 January unexplained, month ends 30 March: as many,
    // and month ends explain the start.
    const std::vector<Date> thirtieth{ymd(2024, 1, 31), ymd(2024, 2, 29), ymd(2024, 3, 30), ymd(2024, 4, 30)};
    EXPECT_EQ(CouponCycle::stated(thirtieth, kMonth, false, nominal).step(ymd(2024, 2, 29), -1, nominal),
              ymd(2024, 1, 31));
    // With the start on the 30th, the 30th explains every date.
    const std::vector<Date> on_the_30th{ymd(2024, 1, 30), ymd(2024, 2, 29), ymd(2024, 3, 30), ymd(2024, 4, 30)};
    EXPECT_EQ(CouponCycle::stated(on_the_30th, kMonth, false, nominal).step(ymd(2024, 2, 29), -1, nominal),
              ymd(2024, 1, 30));
    // Month ends only: 31 March.
    const std::vector<Date> ends{ymd(2024, 1, 31), ymd(2024, 2, 29), ymd(2024, 3, 31), ymd(2024, 4, 30)};
    EXPECT_EQ(CouponCycle::stated(ends, kMonth, false, nominal).step(ymd(2024, 4, 30), 1, nominal), ymd(2024, 5, 31));
    // A single 30 June coupon fits the 30th and month ends: the maturity's day, month ends only when flagged.
    const std::vector<Date> one{ymd(2024, 1, 2), ymd(2024, 6, 30)};
    EXPECT_EQ(CouponCycle::stated(one, kHalf, false, nominal).step(ymd(2024, 6, 30), 1, nominal), ymd(2024, 12, 30));
    EXPECT_EQ(CouponCycle::stated(one, kHalf, true, nominal).step(ymd(2024, 6, 30), 1, nominal), ymd(2024, 12, 31));
    // Several days fit paid dates: Saturday 15 February 2025 and Sunday 15 February 2026 both roll to a Monday that
    // a Saturday or a Sunday also rolls to. The first date says which; month ends on a bond flagged end of month.
    const std::vector<Date> weekend_pair{ymd(2024, 2, 15), ymd(2025, 2, 17), ymd(2026, 2, 16)};
    const auto fifteenth = CouponCycle::stated(weekend_pair, kYear, false, weekends);
    EXPECT_TRUE(fifteenth.regular_first(ymd(2024, 2, 15), ymd(2025, 2, 17), weekends));
    EXPECT_TRUE(fifteenth.regular_later(ymd(2025, 2, 17), ymd(2026, 2, 16), weekends));
    EXPECT_EQ(fifteenth.step(ymd(2026, 2, 16), 1, weekends), ymd(2027, 2, 15));
    // Saturday 31 August 2024 and 2 March 2026 (28 February a Saturday) fit the 1st and month ends.
    const std::vector<Date> ends_or_firsts{ymd(2024, 2, 29), ymd(2024, 9, 2), ymd(2025, 2, 28), ymd(2025, 9, 1),
                                           ymd(2026, 3, 2)};
    for (const bool end_of_month : {false, true}) {
        EXPECT_EQ(CouponCycle::stated(ends_or_firsts, kHalf, end_of_month, weekends).step(ymd(2026, 3, 2), -1,
                                                                                            weekends),
                  ymd(2025, 8, 31));
    }
    // A last stub off every day fits none: the coupons before it keep their own cycle, whatever the maturity's.
    const std::vector<Date> last_stub{ymd(2023, 1, 15), ymd(2023, 7, 17), ymd(2024, 1, 15), ymd(2024, 2, 20)};
    const auto before_the_stub = CouponCycle::stated(last_stub, kHalf, false, weekends);
    EXPECT_TRUE(before_the_stub.regular_first(ymd(2023, 1, 15), ymd(2023, 7, 17), weekends));
    EXPECT_FALSE(before_the_stub.regular_later(ymd(2024, 1, 15), ymd(2024, 2, 20), weekends));
    // A fortnightly cycle is never a weekend day: Saturdays paid on Mondays are read on the Mondays, the
    // Saturday start a stub's.
    const std::vector<Date> fortnights{ymd(2024, 1, 6), ymd(2024, 1, 22), ymd(2024, 2, 5)};
    const auto mondays = CouponCycle::stated(fortnights, Period(2, PeriodEnum::Week), false, weekends);
    EXPECT_EQ(mondays.cycle_date(ymd(2024, 2, 5), weekends), ymd(2024, 2, 5));
    EXPECT_FALSE(mondays.regular_first(ymd(2024, 1, 6), ymd(2024, 1, 22), weekends));
    // Rolled on weekends: Monday 17 July 2023 and Monday 15 January 2024 read as the 15th.
    const std::vector<Date> rolled{ymd(2023, 1, 15), ymd(2023, 7, 17), ymd(2024, 1, 15)};
    EXPECT_EQ(CouponCycle::stated(rolled, kHalf, false, weekends).step(ymd(2023, 7, 17), -1, weekends),
              ymd(2023, 1, 15));
}

TEST(RegularPeriod, StepsOnTheMonthEndCycle) {
    EXPECT_EQ(step_on_cycle(ymd(2020, 2, 29), -1, kHalf, true), ymd(2019, 8, 31));
    EXPECT_EQ(step_on_cycle(ymd(2020, 2, 29), -1, kHalf, false), ymd(2019, 8, 29));
    EXPECT_EQ(step_on_cycle(ymd(2020, 2, 29), -3, kHalf, true), ymd(2018, 8, 31));
    EXPECT_EQ(step_on_cycle(ymd(2020, 2, 28), -1, kHalf, true), ymd(2019, 8, 28));  // not a month end
    EXPECT_EQ(step_on_cycle(ymd(2024, 1, 14), 2, kWeek, true), ymd(2024, 1, 28));
    EXPECT_EQ(step_on_cycle(ymd(1, 3, 31), -1, kYear, true), std::nullopt);
}

TEST(RegularPeriod, ACycleTheDatesReachAsTheBondRollsIsReadFirstAndStandsInForThem) {
    const calendars::WeekendsOnly weekends;
    // 6M on the 12th, paid on Fridays before Saturday cycle dates and Mondays after weekend ones. Issued the 12th,
    // the 12th explains every date; issued Saturday the 13th, the 12th leaves the start unexplained and the 13th
    // the Friday 12 June 2037 (Following), and more dates are on the 13th: it is read, each date standing for it.
    const std::vector<Date> paid{ymd(2036, 12, 12), ymd(2037, 6, 12), ymd(2037, 12, 14), ymd(2038, 6, 14),
                                 ymd(2038, 12, 13)};
    const auto twelfth = CouponCycle::stated(paid, kHalf, false, weekends);
    EXPECT_EQ(twelfth.accrual_dates(paid, weekends),
              (std::vector<Date>{ymd(2036, 12, 12), ymd(2037, 6, 12), ymd(2037, 12, 12), ymd(2038, 6, 12),
                                 ymd(2038, 12, 12)}));
    EXPECT_TRUE(twelfth.regular_first(paid[0], paid[1], weekends));
    std::vector<Date> late_issue = paid;
    late_issue[0] = ymd(2036, 12, 13);
    const auto thirteenth = CouponCycle::stated(late_issue, kHalf, false, weekends);
    EXPECT_EQ(thirteenth.accrual_dates(late_issue, weekends),
              (std::vector<Date>{ymd(2036, 12, 13), ymd(2037, 6, 13), ymd(2037, 12, 13), ymd(2038, 6, 13),
                                 ymd(2038, 12, 13)}));
    // One period from Saturday 1 April to Friday 29 September 2006: the 1st through Preceding explains both ends,
    // the 29th leaves the start unexplained; one regular period.
    const std::vector<Date> one{ymd(2006, 4, 1), ymd(2006, 9, 29)};
    const auto first = CouponCycle::stated(one, kHalf, false, weekends);
    EXPECT_TRUE(first.regular_first(one[0], ymd(2006, 10, 1), weekends));
    EXPECT_EQ(first.accrual_dates(one, weekends), (std::vector<Date>{one[0], ymd(2006, 10, 1)}));
    // Fridays before a weekly Friday cycle's coupons from a Sunday issue: the Friday cycle, not the Sunday's
    // rolled back.
    const std::vector<Date> weekly{ymd(2026, 1, 4), ymd(2026, 1, 9), ymd(2026, 1, 16), ymd(2026, 1, 23)};
    EXPECT_FALSE(CouponCycle::stated(weekly, kWeek, false, weekends).regular_first(weekly[0], weekly[1], weekends));
    // Where no cycle is reached that way, a date rolled back stands for its cycle date: 30 August 2024 (Friday)
    // for Saturday the 31st on a month-end note, and 28 February 2025 is on month ends itself.
    const std::vector<Date> back{ymd(2024, 2, 29), ymd(2024, 8, 30), ymd(2025, 2, 28), ymd(2025, 8, 29)};
    const auto ends = CouponCycle::stated(back, kHalf, true, weekends);
    EXPECT_EQ(ends.accrual_dates(back, weekends),
              (std::vector<Date>{ymd(2024, 2, 29), ymd(2024, 8, 31), ymd(2025, 2, 28), ymd(2025, 8, 31)}));
    // A first date inside the run its first coupon rolled over (Sunday 1 September, the coupon Saturday 31 August
    // paid on the Monday) keeps every date as stated, rather than reorder.
    const std::vector<Date> inside{ymd(2024, 9, 1), ymd(2024, 9, 2), ymd(2025, 2, 28)};
    const auto run = CouponCycle::stated(inside, kHalf, false, weekends);
    EXPECT_EQ(run.accrual_dates(inside, weekends), inside);
}

TEST(RegularPeriod, ACycleDayInAMonthTheCyclePaysNoneOfIsNoCycleDate) {
    const calendars::WeekendsOnly weekends;
    // On 15 February and 15 August, a last stub ends Friday 14 or Monday 17 November 2031, beside Saturday the
    // 15th: not a date of the cycle, so each is its own end, and the stub is measured on from 15 August.
    std::vector<Date> coupons{ymd(2029, 2, 15), ymd(2029, 8, 15), ymd(2030, 2, 15), ymd(2030, 8, 15),
                              ymd(2031, 2, 15), ymd(2031, 8, 15)};
    for (const Date end : {ymd(2031, 11, 14), ymd(2031, 11, 17)}) {
        std::vector<Date> dates = coupons;
        dates.push_back(end);
        const auto cycle = CouponCycle::stated(dates, kHalf, false, weekends);
        EXPECT_EQ(cycle.cycle_date(end, weekends), std::nullopt);
        EXPECT_EQ(cycle.accrual_dates(dates, weekends), dates);
        EXPECT_FALSE(cycle.regular_later(ymd(2031, 8, 15), end, weekends));
        EXPECT_EQ(cycle.step(ymd(2031, 8, 15), 1, weekends), ymd(2032, 2, 15));
    }
    // A cycle date rolled across a month end still stands for it: Saturday 31 January 2026 paid Monday 2 February
    // on a 31 January / 31 July cycle, and Sunday 1 March 2026 paid Friday 27 February on a 1 March / 1 September
    // one, each as the maturity.
    const std::vector<Date> january{ymd(2024, 7, 31), ymd(2025, 1, 31), ymd(2025, 7, 31), ymd(2026, 2, 2)};
    EXPECT_EQ(CouponCycle::stated(january, kHalf, false, weekends).accrual_dates(january, weekends).back(),
              ymd(2026, 1, 31));
    const std::vector<Date> march{ymd(2024, 9, 1), ymd(2025, 3, 3), ymd(2025, 9, 1), ymd(2026, 2, 27)};
    EXPECT_EQ(CouponCycle::stated(march, kHalf, false, weekends).accrual_dates(march, weekends),
              (std::vector<Date>{ymd(2024, 9, 1), ymd(2025, 3, 1), ymd(2025, 9, 1), ymd(2026, 3, 1)}));
    // A yearly cycle pays in one month only: Friday 8 January 2049 beside Sunday the 10th on a 10 May cycle.
    const std::vector<Date> yearly{ymd(2046, 5, 10), ymd(2047, 5, 10), ymd(2048, 5, 11), ymd(2049, 1, 8)};
    EXPECT_EQ(CouponCycle::stated(yearly, kYear, false, weekends).accrual_dates(yearly, weekends),
              (std::vector<Date>{ymd(2046, 5, 10), ymd(2047, 5, 10), ymd(2048, 5, 10), ymd(2049, 1, 8)}));
    // Coupons stepping irregularly name no months: each date is read on its day of the month, as before.
    const std::vector<Date> irregular{ymd(2030, 2, 15), ymd(2030, 8, 15), ymd(2030, 11, 15), ymd(2031, 2, 17)};
    EXPECT_EQ(CouponCycle::stated(irregular, kHalf, false, weekends).accrual_dates(irregular, weekends).back(),
              ymd(2031, 2, 15));
}

TEST(RegularPeriod, ACouponPaidOffEveryRollIsABoundaryOfItsOwnAndTheOthersKeepTheCycleTheyReach) {
    const calendars::WeekendsOnly weekends;
    // 15 May / 15 November to Saturday 15 November 2031, each date as paid (the business day after a weekend one),
    // but Wednesday 15 November 2028 paid on the Thursday. No day fits every date; the 15th reaches all the others,
    // and the maturity's Monday would read every Friday coupon as a weekend's roll.
    std::vector<Date> nominal;
    for (int year = 2026; year < 2032; ++year) {
        nominal.push_back(ymd(year, 5, 15));
        nominal.push_back(ymd(year, 11, 15));
    }
    std::vector<Date> paid{nominal.front()};
    for (std::size_t i = 1; i < nominal.size(); ++i) {
        paid.push_back(weekends.adjust(nominal[i], BusinessDayConvention::Following).value());
    }
    ASSERT_EQ(paid[5], ymd(2028, 11, 15));
    paid[5] = ymd(2028, 11, 16);
    std::vector<Date> accrual = nominal;
    accrual[5] = paid[5];
    const auto fifteenth = CouponCycle::stated(paid, kHalf, false, weekends);
    EXPECT_EQ(fifteenth.accrual_dates(paid, weekends), accrual);
    // Within a week of its cycle date, the late coupon bounds periods as regular as the cycle's own.
    EXPECT_FALSE(fifteenth.regular_later(ymd(2028, 5, 15), paid[5], weekends));
    EXPECT_EQ(fifteenth.period_dates(accrual), nominal);
    EXPECT_TRUE(fifteenth.regular_later(ymd(2030, 5, 15), ymd(2030, 11, 15), weekends));
    // Where several days reach as many, the start says which: Mondays after weekend 28ths and 29ths, with the
    // coupon of Friday 28 July 2017 paid on 1 August.
    const std::vector<Date> mondays{ymd(2017, 8, 1), ymd(2017, 10, 30), ymd(2018, 1, 29), ymd(2018, 4, 30),
                                    ymd(2018, 7, 30)};
    for (const unsigned day : {28u, 29u}) {
        std::vector<Date> dates{ymd(2017, day == 28 ? 4 : 5, day)};
        dates.insert(dates.end(), mondays.begin(), mondays.end());
        const auto cycle = CouponCycle::stated(dates, kQuarter, false, weekends);
        EXPECT_EQ(cycle.accrual_dates(dates, weekends),
                  (std::vector<Date>{dates[0], ymd(2017, 8, 1), ymd(2017, 10, day), ymd(2018, 1, day),
                                     ymd(2018, 4, day), ymd(2018, 7, day)}));
    }
    // Tenors of weeks alike: Wednesdays, one coupon paid on the Thursday.
    const std::vector<Date> weekly{ymd(2024, 1, 3), ymd(2024, 1, 10), ymd(2024, 1, 17), ymd(2024, 1, 25),
                                   ymd(2024, 1, 31)};
    const auto wednesdays = CouponCycle::stated(weekly, kWeek, false, weekends);
    EXPECT_EQ(wednesdays.accrual_dates(weekly, weekends), weekly);
    EXPECT_EQ(wednesdays.period_dates(weekly)[3], ymd(2024, 1, 24));
    // No day reaching two of them, the maturity's day is the cycle, as before.
    const std::vector<Date> scattered{ymd(2024, 1, 15), ymd(2024, 7, 16), ymd(2025, 1, 21), ymd(2025, 7, 22)};
    const auto maturity_day = CouponCycle::stated(scattered, kHalf, false, weekends);
    EXPECT_EQ(maturity_day.step(ymd(2025, 7, 22), -1, weekends), ymd(2025, 1, 22));
    EXPECT_EQ(maturity_day.accrual_dates(scattered, weekends), scattered);
}

TEST(RegularPeriod, ACycleFitsOnlyThroughOneRollAndADateOffItMovesNoOther) {
    const calendars::WeekendsOnly weekends;
    // A month-end note whose 31 July 2025 coupon is paid Monday 4 August: the 2nd reaches that date by Following
    // and Friday 31 July 2026 only as the roll back of Sunday 2 August, so it fits no date through one roll. Month
    // ends reach the most as the bond pays; the late date is a boundary of its own and still closes a regular
    // first period.
    const std::vector<Date> note{ymd(2025, 1, 31), ymd(2025, 8, 4), ymd(2026, 2, 2), ymd(2026, 7, 31),
                                 ymd(2027, 2, 1)};
    const std::vector<Date> on_month_ends{ymd(2025, 1, 31), ymd(2025, 8, 4), ymd(2026, 1, 31), ymd(2026, 7, 31),
                                          ymd(2027, 1, 31)};
    EXPECT_EQ(read_as(note, kHalf, true, weekends), on_month_ends);
    const auto month_ends = CouponCycle::stated(note, kHalf, true, weekends);
    const auto periods = month_ends.period_dates(on_month_ends);
    EXPECT_EQ(periods[1], ymd(2025, 7, 31));
    EXPECT_TRUE(month_ends.regular_first(periods[0], periods[1], weekends));
    EXPECT_FALSE(month_ends.regular_first(ymd(2025, 2, 3), periods[1], weekends));
    // On an end-of-month bond Friday 30 August 2024, the business day before a Saturday month end, counts for the
    // month end: else the 30th, which Monday 31 August 2026 also reaches, would outnumber it.
    const std::vector<Date> gilt{ymd(2024, 3, 20), ymd(2024, 8, 30), ymd(2025, 3, 5), ymd(2025, 9, 1),
                                 ymd(2026, 3, 2), ymd(2026, 8, 31), ymd(2027, 3, 1)};
    EXPECT_EQ(read_as(gilt, kHalf, true, weekends),
              (std::vector<Date>{ymd(2024, 3, 20), ymd(2024, 8, 31), ymd(2025, 3, 5), ymd(2025, 8, 31),
                                 ymd(2026, 2, 28), ymd(2026, 8, 31), ymd(2027, 2, 28)}));
    // A weekly cycle is never a weekend day: Sundays paid on Mondays are read on the Mondays.
    const std::vector<Date> weekly{ymd(2024, 1, 7), ymd(2024, 1, 15), ymd(2024, 1, 22), ymd(2024, 1, 29),
                                   ymd(2024, 2, 5)};
    EXPECT_EQ(read_as(weekly, kWeek, false, weekends), weekly);
}

}  // namespace
}  // namespace zadezozad::time
