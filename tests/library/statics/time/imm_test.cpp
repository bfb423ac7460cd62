/*
 * Pins the date rules of the money-market helpers with literal dates: IMM Wednesdays and contract
 * labels, standard CDS maturities, central bank meeting calendars, and quarter-end and year-end
 * turns. Expected values are built by the local ymd helper and compared directly with what each
 * call returns, so a call that yields an error fails its check rather than being skipped. Refusals
 * are tested as values, through has_value() or the exact text of the error. The schedule tests
 * read everything through knots(), a date-ordered list whose entries pair a date with a kind. No
 * state is shared, so the tests can run in any order.
 */
#include "statics/time/imm.hpp"

#include <gtest/gtest.h>

#include <array>

#include "statics/time/meeting_schedule.hpp"
#include "statics/time/turn_schedule.hpp"

namespace zadezozad::time {
namespace {

// Takes the value without checking it, so the arguments must form a date that from_ymd accepts.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

// A third Wednesday lies between the 15th and the 21st. Both ends are in the table: May 2024
// starts on a Wednesday and gives the 15th, while February and August start on a Thursday and give
// the 21st.
TEST(Imm, ThirdWednesdayForEveryFirstWeekday) {
    // 2024: January starts on a Monday, ..., the months cover all seven weekdays.
    const std::pair<unsigned, unsigned> months[] = {{1, 17}, {2, 21}, {3, 20}, {4, 17}, {5, 15}, {6, 19},
                                                   {7, 17}, {8, 21}, {9, 18}, {10, 16}, {11, 20}, {12, 18}};
    for (const auto& [m, d] : months) {
        const Date w = imm::third_wednesday(2024, m);
        EXPECT_EQ(w, ymd(2024, m, d)) << m;
        // Checked apart from the table, so a mistyped day there cannot agree with an equally wrong
        // result.
        EXPECT_EQ(w.weekday(), Weekday::Wednesday);
    }
}

TEST(Imm, WindowEnd) {
    // Only the month of the input matters, not whether its IMM date has passed: with offset 0, 31
    // May still gives 15 May, which is earlier than the input.
    for (unsigned day = 1; day <= 31; ++day) {
        EXPECT_EQ(imm::imm_window_end(ymd(2024, 5, day), 1), ymd(2024, 6, 19));
        EXPECT_EQ(imm::imm_window_end(ymd(2024, 5, day), 0), ymd(2024, 5, 15));
    }
    // Offsets count calendar months and carry across the year both ways: January less one is
    // December 2023, and January plus twelve is January 2025.
    EXPECT_EQ(imm::imm_window_end(ymd(2024, 1, 31), -1), ymd(2023, 12, 20));
    EXPECT_EQ(imm::imm_window_end(ymd(2024, 1, 31), 12), ymd(2025, 1, 15));
    // The target would be January of year 10000, past the last year a Date holds, so there is no
    // value.
    EXPECT_FALSE(imm::imm_window_end(ymd(9999, 12, 1), 1).has_value());
}

TEST(Imm, CdsStandardMaturity) {
    struct Case {
        Date trade;
        std::int32_t months;
        Date maturity;
    };
    // Every maturity is a 20 June or a 20 December. Trades from 20 March to 19 September count
    // from 20 June, the others from the 20 December on their side of the year: 19 March 2024
    // counts from 20 December 2023 and gives December 2028, a day later gives June 2029. Tenors
    // that land between the two dates move forward: 1 January 2024 plus 3 months reaches 20 March
    // 2024 and becomes 20 June, and 9 months becomes 20 December.
    const Case cases[] = {
        {ymd(2024, 2, 10), 60, ymd(2028, 12, 20)}, {ymd(2024, 5, 1), 60, ymd(2029, 6, 20)},
        {ymd(2024, 3, 20), 60, ymd(2029, 6, 20)},  {ymd(2024, 3, 19), 60, ymd(2028, 12, 20)},
        {ymd(2024, 9, 20), 60, ymd(2029, 12, 20)}, {ymd(2024, 9, 19), 60, ymd(2029, 6, 20)},
        {ymd(2024, 12, 31), 12, ymd(2025, 12, 20)}, {ymd(2024, 1, 1), 3, ymd(2024, 6, 20)},
        {ymd(2024, 1, 1), 6, ymd(2024, 6, 20)},     {ymd(2024, 1, 1), 9, ymd(2024, 12, 20)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imm::cds_standard_maturity_months(c.trade, c.months), c.maturity) << c.trade.to_string();
    }
    // Five years must agree with the 60 months of the first row.
    EXPECT_EQ(imm::cds_standard_maturity(ymd(2024, 2, 10), 5), ymd(2028, 12, 20));
    EXPECT_EQ(imm::cds_standard_maturity_months(ymd(2024, 2, 10), 0).error().display(),
              "cds_standard_maturity_months: months must be > 0");
    // The message names the years function and its own argument, so zero has to be refused there
    // before any conversion to months.
    EXPECT_EQ(imm::cds_standard_maturity(ymd(2024, 2, 10), 0).error().display(),
              "cds_standard_maturity: tenor_years must be > 0");
    EXPECT_FALSE(imm::cds_standard_maturity(ymd(9990, 2, 10), 20).has_value());
    // About 179 million years: this must come back as an error, not wrap round to a plausible
    // date.
    EXPECT_FALSE(imm::cds_standard_maturity_months(ymd(2024, 2, 10), INT32_MAX).has_value());
}

TEST(Imm, ContractLabels) {
    const auto dec27 = imm::imm_code_to_dates("dec27", imm::ImmCycle::Quarterly);
    ASSERT_TRUE(dec27.has_value());
    EXPECT_EQ(dec27->labelled, ymd(2027, 12, 15));
    // The previous date follows the cycle: three months back on the quarterly one, a single month
    // back on the monthly one, as JAN25 shows below.
    EXPECT_EQ(dec27->previous, ymd(2027, 9, 15));
    const auto mar25 = imm::imm_code_to_dates("MAR25", imm::ImmCycle::Quarterly);
    EXPECT_EQ(mar25->previous, ymd(2024, 12, 18));
    const auto jan25 = imm::imm_code_to_dates("Jan25", imm::ImmCycle::Monthly);
    EXPECT_EQ(jan25->labelled, ymd(2025, 1, 15));
    EXPECT_EQ(jan25->previous, ymd(2024, 12, 18));
    EXPECT_EQ(imm::imm_code_to_dates("NOV27", imm::ImmCycle::Monthly)->labelled, ymd(2027, 11, 17));
    // November is a valid monthly label but not a quarterly one. The error quotes the label in
    // upper case, whatever case was passed in.
    EXPECT_EQ(imm::imm_code_to_dates("nov27", imm::ImmCycle::Quarterly).error().display(),
              "unrecognised IMM code: NOV27");
    // Tried on the monthly cycle, which takes months outside the quarterly set, so the refusals
    // come from the shape of the label and not from the cycle.
    for (const char* bad : {"DEC2027", "DE27", "XYZ27", "DEC7", "DECAB", "", "12DEC"}) {
        EXPECT_FALSE(imm::imm_code_to_dates(bad, imm::ImmCycle::Monthly).has_value()) << bad;
    }
}

TEST(Meetings, SeededSchedulesAndSortDedup) {
    const auto fed = MeetingDateSchedule::seeded(CentralBank::Fed);
    ASSERT_TRUE(fed.has_value());
    ASSERT_EQ(fed->knots().size(), 8u);
    EXPECT_EQ(fed->knots().front().date, ymd(2026, 1, 28));
    EXPECT_EQ(fed->knots().back().date, ymd(2026, 12, 9));
    EXPECT_EQ(fed->knots().front().kind.debug(), "Meeting(MeetingId { bank: Fed, date: 2026-01-28 })");
    // Only banks with a built-in calendar can be seeded; a bank made by name gets no value and
    // needs its dates supplied, as below.
    EXPECT_FALSE(MeetingDateSchedule::seeded(CentralBank::other("SNB")).has_value());

    // Out of order and with 1 May twice, so the constructor has to both sort and drop duplicates
    // to give two knots.
    const Date dates[] = {ymd(2026, 5, 1), ymd(2026, 2, 1), ymd(2026, 5, 1)};
    const MeetingDateSchedule snb(CentralBank::other("SNB"), dates);
    ASSERT_EQ(snb.knots().size(), 2u);
    EXPECT_EQ(snb.knots()[0].date, ymd(2026, 2, 1));
    EXPECT_EQ(snb.knots()[1].date, ymd(2026, 5, 1));
    EXPECT_EQ(snb.knots()[0].kind.debug(), "Meeting(MeetingId { bank: Other(\"SNB\"), date: 2026-02-01 })");
    EXPECT_EQ(CentralBank::other("SNB").to_string(), "SNB");
    EXPECT_EQ(CentralBank(CentralBank::Ecb).to_string(), "ECB");

    // The first of equal dates stays, whatever its kind.
    const std::vector<KnottedDate> mixed = {{KnotKind{KnotKind::Anonymous{}}, ymd(2026, 3, 1)},
                                            {KnotKind{KnotKind::Turn{}}, ymd(2026, 1, 1)},
                                            {KnotKind{KnotKind::Turn{}}, ymd(2026, 3, 1)}};
    // 1 March comes in as Anonymous and then as Turn. Keeping the first needs a sort that
    // preserves input order among equal dates; otherwise the Turn could survive instead.
    const auto kept = meetings::sort_dedup(mixed);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].kind.debug(), "Anonymous");
}

// The published 2026 calendars: FOMC statements on Wednesdays, ECB and MPC
// decisions on Thursdays.
TEST(Meetings, SeedsArePublishedDecisionDays) {
    struct Case {
        CentralBank::Tag bank;
        Weekday weekday;
        std::array<std::pair<unsigned, unsigned>, 8> dates;
    };
    const Case cases[] = {
        {CentralBank::Fed, Weekday::Wednesday,
         {{{1, 28}, {3, 18}, {4, 29}, {6, 17}, {7, 29}, {9, 16}, {10, 28}, {12, 9}}}},
        {CentralBank::Ecb, Weekday::Thursday,
         {{{2, 5}, {3, 19}, {4, 30}, {6, 11}, {7, 23}, {9, 10}, {10, 29}, {12, 17}}}},
        {CentralBank::Boe, Weekday::Thursday,
         {{{2, 5}, {3, 19}, {4, 30}, {6, 18}, {7, 30}, {9, 17}, {11, 5}, {12, 17}}}},
    };
    for (const Case& c : cases) {
        const auto schedule = MeetingDateSchedule::seeded(c.bank);
        ASSERT_TRUE(schedule.has_value());
        // Must stop the test on failure, because the loop below indexes eight knots.
        ASSERT_EQ(schedule->knots().size(), 8u);
        for (std::size_t k = 0; k < 8; ++k) {
            const KnottedDate& knot = schedule->knots()[k];
            const Date expected = ymd(2026, c.dates[k].first, c.dates[k].second);
            EXPECT_EQ(knot.date, expected) << CentralBank(c.bank).to_string() << " " << k;
            // Tests the stored date against the bank's usual weekday, which also catches a slip
            // made in both the table and the seed.
            EXPECT_EQ(knot.date.weekday(), c.weekday) << knot.date.to_string();
            EXPECT_EQ(knot.kind, (KnotKind{MeetingId{c.bank, expected}}));
        }
    }
}

TEST(Turns, QuarterAndYearEnds) {
    // The start is excluded and the end included: 31 March is dropped and 31 December kept,
    // leaving 30 June, 30 September and 31 December.
    const TurnSchedule quarters(TurnPeriod::QuarterEnd, ymd(2024, 3, 31), ymd(2024, 12, 31));
    ASSERT_EQ(quarters.knots().size(), 3u);
    EXPECT_EQ(quarters.knots()[0].date, ymd(2024, 6, 30));
    EXPECT_EQ(quarters.knots()[2].date, ymd(2024, 12, 31));
    EXPECT_TRUE(quarters.knots()[0].kind.is_turn());
    const TurnSchedule years(TurnPeriod::YearEnd, ymd(2023, 6, 1), ymd(2026, 6, 1));
    ASSERT_EQ(years.knots().size(), 3u);
    EXPECT_EQ(years.knots()[0].date, ymd(2023, 12, 31));
    // A range that runs backwards gives an empty schedule, not an error.
    EXPECT_TRUE(TurnSchedule(TurnPeriod::YearEnd, ymd(2024, 6, 1), ymd(2023, 6, 1)).knots().empty());

    // Case and the separator are ignored: an underscore, a space or nothing at all between the
    // words reads the same.
    EXPECT_EQ(TurnPeriod::from_str("quarter_end"), TurnPeriod::QuarterEnd);
    EXPECT_EQ(TurnPeriod::from_str("Quarter End"), TurnPeriod::QuarterEnd);
    EXPECT_EQ(TurnPeriod::from_str("yearend"), TurnPeriod::YearEnd);
    EXPECT_EQ(TurnPeriod::from_str("month end").error().display(),
              "unknown turn period \"month end\"; expected one of: YearEnd, QuarterEnd");
}

}  // namespace
}  // namespace zadezozad::time
