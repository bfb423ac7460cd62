#include <gtest/gtest.h>

#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/weekends_only.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::time {
namespace {

using BDC = BusinessDayConvention;
using Stub = StubPeriodType;

Date D(std::string_view t) { return Date::parse(t).value(); }
std::vector<Date> Ds(std::initializer_list<std::string_view> ts) {
    std::vector<Date> out;
    for (auto t : ts) out.push_back(D(t));
    return out;
}

std::vector<Date> gen(const char* start, const char* end, Period tenor, ScheduleRules rules = {},
                      const calendars::Calendar& cal = calendars::WeekendsOnly()) {
    rules.tenor = tenor;
    auto s = Schedule::generate(D(start), D(end), cal, rules);
    EXPECT_TRUE(s) << (s ? "" : s.error().display());
    return s ? s->dates() : std::vector<Date>{};
}

const Period k3M(3, PeriodEnum::Month);

TEST(Schedule, StubsAndMerges) {
    ScheduleRules r;
    r.convention = BDC::Following;
    EXPECT_EQ(gen("2024-01-15", "2025-01-15", k3M, r),
              Ds({"2024-01-15", "2024-04-15", "2024-07-15", "2024-10-15", "2025-01-15"}));
    r.stub = Stub::LongFinal;
    EXPECT_EQ(gen("2024-01-15", "2025-01-15", k3M, r), Ds({"2024-01-15", "2024-04-15", "2024-07-15", "2025-01-15"}));
    r.stub = Stub::ShortInitial;
    EXPECT_EQ(gen("2024-01-15", "2024-12-01", k3M, r),
              Ds({"2024-01-15", "2024-03-01", "2024-06-03", "2024-09-02", "2024-12-02"}));
    r.stub = Stub::LongInitial;
    EXPECT_EQ(gen("2024-01-15", "2024-12-01", k3M, r), Ds({"2024-01-15", "2024-06-03", "2024-09-02", "2024-12-02"}));
    r.stub = Stub::ShortFinal;
    EXPECT_EQ(gen("2024-01-15", "2024-12-01", k3M, r),
              Ds({"2024-01-15", "2024-04-15", "2024-07-15", "2024-10-15", "2024-12-02"}));
}

TEST(Schedule, DegenerateTenorsAndEqualEnds) {
    for (Period p : {Period(0, PeriodEnum::Month), Period(1, PeriodEnum::Term), Period(-3, PeriodEnum::Month)}) {
        EXPECT_EQ(gen("2024-03-09", "2025-03-09", p), Ds({"2024-03-11", "2025-03-10"}));
    }
    EXPECT_EQ(gen("2024-03-11", "2024-03-11", k3M), Ds({"2024-03-11"}));
    // 31 January steps to the end of February and back to 31 March: every
    // date is taken from the start, not from the previous date.
    ScheduleRules none;
    none.convention = BDC::None;
    EXPECT_EQ(gen("2024-01-31", "2024-05-15", Period(1, PeriodEnum::Month), none),
              Ds({"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-15"}));
    // Two dates that adjust to one business day appear once.
    ScheduleRules following;
    following.convention = BDC::Following;
    EXPECT_EQ(gen("2024-03-01", "2024-03-10", Period(1, PeriodEnum::Day), following),
              Ds({"2024-03-01", "2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07", "2024-03-08", "2024-03-11"}));
}

TEST(Schedule, CdsRule) {
    ScheduleRules r;
    r.convention = BDC::Following;
    r.cds_rule = true;
    r.last_convention = BDC::None;
    r.roll = RollConvention::None;
    // 2024-12-20 is a Friday; the unadjusted end 2029-12-20 is a Thursday,
    // 2025-09-20 a Saturday.
    const auto dates = gen("2024-02-10", "2025-12-20", k3M, r);
    EXPECT_EQ(dates, Ds({"2023-12-20", "2024-03-20", "2024-06-20", "2024-09-20", "2024-12-20", "2025-03-20",
                         "2025-06-20", "2025-09-22", "2025-12-20"}));
    EXPECT_EQ(gen("2024-03-20", "2024-09-20", k3M, r).front(), D("2024-03-20"));
    EXPECT_EQ(gen("2024-03-19", "2024-09-20", k3M, r).front(), D("2023-12-20"));
    r.stub = Stub::LongFinal;
    EXPECT_EQ(gen("2024-02-10", "2024-12-20", k3M, r), Ds({"2023-12-20", "2024-03-20", "2024-06-20", "2024-12-20"}));
}

TEST(Schedule, EndOfMonthAndRolls) {
    ScheduleRules r;
    r.convention = BDC::ModifiedFollowing;
    r.end_of_month = true;
    EXPECT_EQ(gen("2024-02-29", "2024-07-31", Period(1, PeriodEnum::Month), r),
              Ds({"2024-02-29", "2024-03-29", "2024-04-30", "2024-05-31", "2024-06-28", "2024-07-31"}));
    r.stub = Stub::ShortInitial;
    EXPECT_EQ(gen("2024-01-10", "2024-06-28", Period(1, PeriodEnum::Month), r),
              Ds({"2024-01-10", "2024-01-31", "2024-02-29", "2024-03-29", "2024-04-30", "2024-05-31", "2024-06-28"}));
    // Not an anchor: the plain grid, and no roll either.
    r.stub = Stub::ShortFinal;
    r.roll = RollConvention::Imm20;
    EXPECT_EQ(gen("2024-01-10", "2024-04-10", Period(1, PeriodEnum::Month), r),
              Ds({"2024-01-10", "2024-02-12", "2024-03-11", "2024-04-10"}));

    ScheduleRules roll;
    roll.convention = BDC::None;
    roll.roll = *RollConvention::day_of_month(30);
    EXPECT_EQ(gen("2024-01-05", "2024-04-05", Period(1, PeriodEnum::Month), roll),
              Ds({"2024-01-05", "2024-02-29", "2024-03-30", "2024-04-05"}));
    roll.roll = RollConvention::Eom;
    EXPECT_EQ(gen("2024-01-05", "2024-03-05", Period(1, PeriodEnum::Month), roll),
              Ds({"2024-01-05", "2024-02-29", "2024-03-05"}));
    roll.roll = RollConvention::Imm;
    EXPECT_EQ(gen("2024-01-05", "2024-03-05", Period(1, PeriodEnum::Month), roll),
              Ds({"2024-01-05", "2024-02-05", "2024-03-05"}));
}

TEST(Schedule, EndOfMonthAppliesToMonthAndYearTenorsOnly) {
    ScheduleRules plain;
    plain.convention = BDC::Following;
    ScheduleRules eom = plain;
    eom.end_of_month = true;
    struct Case {
        Period tenor;
        bool anchored;  // whether the month-end rule changes the dates
    };
    const Case cases[] = {
        {Period(2, PeriodEnum::Week), false}, {Period(1, PeriodEnum::Week), false},
        {Period(10, PeriodEnum::Day), false}, {Period(1, PeriodEnum::Month), true},
        {Period(1, PeriodEnum::Year), true},
    };
    for (const Case& c : cases) {
        const auto with = gen("2024-01-31", "2026-06-30", c.tenor, eom);
        const auto without = gen("2024-01-31", "2026-06-30", c.tenor, plain);
        EXPECT_EQ(with != without, c.anchored) << c.tenor.to_string();
    }
    const auto fortnightly = gen("2024-01-31", "2024-03-20", Period(2, PeriodEnum::Week), eom);
    EXPECT_EQ(fortnightly, Ds({"2024-01-31", "2024-02-14", "2024-02-28", "2024-03-13", "2024-03-20"}));
}

TEST(Schedule, CdsRuleBeforeTheFirstCdsDateNamesTheEffectiveDate) {
    ScheduleRules r;
    r.tenor = k3M;
    r.cds_rule = true;
    auto early = Schedule::generate(D("0001-03-19"), D("0002-03-20"), calendars::WeekendsOnly(), r);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().display(),
              "no CDS date (20 March, June, September or December) on or before the effective date 0001-03-19");
    EXPECT_TRUE(Schedule::generate(D("0001-03-20"), D("0002-03-20"), calendars::WeekendsOnly(), r));
}

TEST(Schedule, GenerateForwardAndLimits) {
    EXPECT_EQ(schedules::generate_forward(D("2024-01-15"), D("2024-08-01"), 3, PeriodEnum::Month, Stub::LongFinal).value(),
              Ds({"2024-01-15", "2024-04-15", "2024-08-01"}));
    // A step far beyond the end is no error: the grid is just the two ends.
    EXPECT_EQ(gen("2024-01-15", "2025-01-15", Period(2'000'000'000, PeriodEnum::Year)).size(), 2u);
    ScheduleRules daily;
    daily.tenor = Period(1, PeriodEnum::Day);
    auto huge = Schedule::generate(D("1700-01-01"), D("2100-01-01"), calendars::WeekendsOnly(), daily);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().display(), "schedule from 1700-01-01 to 2100-01-01 every 1D would exceed 100000 dates");
}

}  // namespace
}  // namespace zadezozad::time
