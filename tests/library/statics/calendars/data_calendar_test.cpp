#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "calendar_test_support.hpp"
#include "statics/calendars/data_calendar.hpp"
#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::calendars {
namespace {

using testing::D;
using testing::Ds;
using BDC = BusinessDayConvention;

struct RowCount {
    const char* code;
    std::size_t count;
    const char* first;
    const char* last;
};

// Every row's number of holiday dates over 2000-2100 as the table was
// designed, with the first and last dates of the telling rows.
const RowCount kRows[] = {
    {"EUTA", 491, "2000-04-21", "2100-03-29"}, {"GBLO", 814}, {"USNY", 1089, "2000-01-17", "2100-12-31"},
    {"DEFR", 937}, {"JPTO", 1649, "2000-01-03", "2100-12-31"}, {"CHZU", 835}, {"AUSY", 980}, {"CATO", 1183},
    {"FRPA", 822}, {"SGSI", 514}, {"HKHK", 840}, {"KRSE", 1079}, {"BRBD", 1033}, {"BRSP", 1250},
    {"CNSH", 528, "2000-04-04", "2100-01-01"}, {"MXMC", 941}, {"INMU", 696}, {"NZAU", 1133}, {"ZAJO", 1059},
    {"SEST", 982}, {"NOOS", 930}, {"DKCO", 1051}, {"CZPR", 981}, {"HUBU", 863}, {"PLWA", 843}, {"THBA", 1475},
    {"ARBA", 997}, {"ATVI", 1051}, {"BWGA", 1008}, {"CLSA", 1218}, {"FIHE", 908}, {"ISRE", 1059}, {"IDJA", 537},
    {"ILTA", 679, "2000-03-21", "2050-09-26"}, {"ITMI", 819}, {"ROBU", 906}, {"SARI", 978, "2000-01-06", "2100-09-23"},
    {"SKBR", 1148}, {"TWTA", 533}, {"TRIS", 658}, {"UAKI", 959}, {"USNY.NYSE", 983},
    {"USNY.SOFR", 1164, "2000-01-17", "2100-12-24"}, {"USNY.FED", 1019}, {"USNY.GOVBOND", 1142}, {"USNY.NERC", 562},
    {"USNY.LIBOR", 1063}, {"GBLO.LME", 814}, {"DEFR.XETRA", 563}, {"DEFR.EUREX", 636}, {"CATO.TSX", 1002},
    {"KRSE.KRX", 1182}, {"PLWA.WSE", 989}, {"CNSH.IB", 527},
};

TEST(HolidayTable, EveryRowHasItsDesignedDates) {
    ASSERT_EQ(std::size(kRows), 54u);
    const auto codes = jurisdictions::codes();
    ASSERT_EQ(codes.size(), 54u);
    std::size_t total = 0;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const RowCount& row = kRows[i];
        EXPECT_EQ(codes[i], row.code);
        const CalendarHandle cal = jurisdictions::calendar_for(row.code);
        EXPECT_EQ(cal->name(), row.code);
        const auto dates = cal->holiday_list(D("2000-01-01"), D("2100-12-31"), false);
        EXPECT_EQ(dates.size(), row.count) << row.code;
        if (row.first) {
            EXPECT_EQ(dates.front(), D(row.first)) << row.code;
            EXPECT_EQ(dates.back(), D(row.last)) << row.code;
        }
        total += dates.size();
    }
    EXPECT_EQ(total, 50102u);
    EXPECT_EQ(jurisdictions::calendar_for("USNY"), jurisdictions::calendar_for("USNY"));
}

TEST(HolidayTable, TellingDates) {
    const auto euta = jurisdictions::calendar_for("EUTA");
    EXPECT_EQ(euta->holiday_list(D("2024-01-01"), D("2024-12-31"), false),
              Ds({"2024-01-01", "2024-03-29", "2024-04-01", "2024-05-01", "2024-12-25", "2024-12-26"}));
    EXPECT_FALSE(euta->is_business_day(D("2001-12-31")));

    const auto usny = jurisdictions::calendar_for("USNY");
    EXPECT_EQ(usny->holiday_list(D("2024-01-01"), D("2024-12-31"), false),
              Ds({"2024-01-01", "2024-01-15", "2024-02-19", "2024-05-27", "2024-06-19", "2024-07-04", "2024-09-02",
                  "2024-10-14", "2024-11-11", "2024-11-28", "2024-12-25"}));
    EXPECT_FALSE(usny->is_business_day(D("2024-07-04")));
    EXPECT_TRUE(usny->is_holiday(D("2024-07-04")));
    EXPECT_FALSE(usny->is_business_day(D("2024-07-06")));
    EXPECT_TRUE(usny->is_holiday(D("2024-07-06")));
    EXPECT_EQ(usny->holiday_list(D("2024-07-01"), D("2024-07-07"), false), Ds({"2024-07-04"}));
    EXPECT_EQ(usny->holiday_list(D("2024-07-01"), D("2024-07-07"), true),
              Ds({"2024-07-04", "2024-07-06", "2024-07-07"}));

    const auto sofr = jurisdictions::calendar_for("USNY.SOFR");
    EXPECT_FALSE(sofr->is_business_day(D("2024-03-29")));
    EXPECT_TRUE(sofr->is_business_day(D("2021-12-31")));
    EXPECT_FALSE(usny->is_business_day(D("2021-12-31")));

    const auto ilta = jurisdictions::calendar_for("ILTA");
    EXPECT_FALSE(ilta->is_business_day(D("2024-05-03")));
    EXPECT_TRUE(ilta->is_weekend(D("2024-05-03")));
    EXPECT_TRUE(ilta->is_business_day(D("2024-05-05")));
    EXPECT_EQ(ilta->holiday_list(D("2060-01-01"), D("2060-12-31"), false), std::vector<Date>{});
    EXPECT_EQ(ilta->business_days_between(D("2060-01-01"), D("2061-01-01")), 261);  // 366 days less 105 Fridays and Saturdays

    const auto sari = jurisdictions::calendar_for("SARI");
    EXPECT_FALSE(sari->is_business_day(D("2010-06-03")));
    EXPECT_FALSE(sari->is_weekend(D("2010-06-03")));
    EXPECT_TRUE(sari->is_business_day(D("2014-06-05")));

    const auto cnsh = jurisdictions::calendar_for("CNSH");
    std::set<int> years;
    for (Date d : cnsh->holiday_list(D("2000-01-01"), D("2100-12-31"), false)) years.insert(d.year());
    EXPECT_EQ(years.size(), 80u);
}

TEST(DataCalendar, OutsideTheHorizonOnlyTheWeekendCloses) {
    const auto usny = jurisdictions::calendar_for("USNY");
    EXPECT_TRUE(usny->is_business_day(D("1999-12-31")));
    EXPECT_TRUE(usny->is_business_day(D("2101-07-04")));
    EXPECT_FALSE(usny->is_business_day(D("2101-07-09")));
    EXPECT_TRUE(usny->is_holiday(D("2101-07-09")));

    const auto plain = DataCalendar::create("plain", {}, kSaturdaySunday).value();
    EXPECT_EQ(plain.business_days_between(D("1999-12-27"), D("2000-01-10")), 10);
    EXPECT_EQ(plain.grid().count_in_horizon(D("1990-01-01"), D("1999-01-01")), 0u);
    EXPECT_EQ(plain.grid().count_in_horizon(D("2101-01-01"), D("2200-01-01")), 0u);
    EXPECT_EQ(plain.grid().count_in_horizon(D("2024-07-01"), D("2024-07-01")), 0u);
    EXPECT_EQ(plain.grid().words().size(), 577u);
    EXPECT_EQ(plain.grid().prefix_counts().size(), 578u);
}

// A data calendar without holidays is WeekendsOnly in every operation but
// the name and is_holiday; random ranges straddle both horizon ends.
TEST(DataCalendar, EmptyListBehavesAsWeekendsOnly) {
    const auto plain = DataCalendar::create("plain", {}, kSaturdaySunday).value();
    const WeekendsOnly we;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> day(-3000, 40000);
    const Date base = D("2000-01-01");
    for (int i = 0; i < 2000; ++i) {
        const Date a = *base.add_days(day(rng));
        const Date b = *base.add_days(day(rng));
        ASSERT_EQ(plain.is_business_day(a), we.is_business_day(a));
        ASSERT_EQ(plain.is_holiday(a), !we.is_business_day(a));
        ASSERT_EQ(plain.business_days_between(a, b), we.business_days_between(a, b));
        ASSERT_EQ(plain.business_days_between_inc(a, b, i % 2, i % 3), we.business_days_between_inc(a, b, i % 2, i % 3));
        ASSERT_EQ(plain.adjust(a, BDC::HalfMonthModifiedFollowing), we.adjust(a, BDC::HalfMonthModifiedFollowing));
        ASSERT_EQ(plain.add_business_days(a, i % 40 - 20), we.add_business_days(a, i % 40 - 20));
    }
}

// The constant-time count agrees with stepping day by day, inside and
// outside the horizon, on a calendar with real holidays and an odd weekend.
TEST(DataCalendar, CountsAgreeWithStepping) {
    const auto sari = jurisdictions::calendar_for("SARI");
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> day(-800, 37700);
    const Date base = D("2000-01-01");
    for (int i = 0; i < 300; ++i) {
        const Date a = *base.add_days(day(rng));
        const Date b = *base.add_days(day(rng));
        std::int64_t stepped = 0;
        for (Date d = a; d < b; d = *d.add_days(1)) stepped += sari->is_business_day(d);
        ASSERT_EQ(sari->business_days_between(a, b), stepped) << a.to_string() << " " << b.to_string();

        // Inclusive counts: every open day of the closed range between the
        // two dates, an end left out unless its flag asks for it, negative
        // when the range runs backwards.
        const bool with_start = i % 2 == 0;
        const bool with_end = i % 3 == 0;
        const Date lo = std::min(a, b);
        const Date hi = std::max(a, b);
        std::int64_t inclusive = 0;
        for (Date d = lo; d <= hi; d = *d.add_days(1)) {
            if ((d == a && !with_start) || (d == b && !with_end)) continue;
            inclusive += sari->is_business_day(d);
        }
        if (b < a) inclusive = -inclusive;
        ASSERT_EQ(sari->business_days_between_inc(a, b, with_start, with_end), inclusive)
            << a.to_string() << " " << b.to_string() << " " << with_start << with_end;
    }
}

TEST(DataCalendar, CallerHolidaysAndRefusals) {
    const auto custom = DataCalendar::create("custom", Ds({"2024-07-10", "1995-05-01", "2024-07-10", "2024-07-13"}),
                                             kSaturdaySunday)
                            .value();
    EXPECT_EQ(custom.name(), "custom");
    EXPECT_EQ(custom.grid().start(), D("1995-05-01"));
    EXPECT_FALSE(custom.is_business_day(D("1995-05-01")));
    EXPECT_TRUE(custom.is_business_day(D("1995-05-02")));
    EXPECT_FALSE(custom.is_business_day(D("2024-07-10")));
    EXPECT_EQ(custom.holiday_list(D("2024-07-08"), D("2024-07-14"), false), Ds({"2024-07-10"}));

    auto closed = DataCalendar::create("x", {}, {true, true, true, true, true, true, true});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().display(),
              "the weekend closes all seven weekdays; a calendar needs at least one open weekday");
    auto far = DataCalendar::create("x", Ds({"2024-01-02", "9000-01-01"}), kSaturdaySunday);
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().display(), "holiday 9000-01-01 is outside the supported range 1900-01-01 to 2299-12-31");
    EXPECT_TRUE(DataCalendar::create("x", Ds({"1900-01-01", "2299-12-31"}), kSaturdaySunday));
}

}  // namespace
}  // namespace zadezozad::calendars
