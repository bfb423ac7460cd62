#include "statics/time/day_count_fraction.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "statics/time/tau_anchor.hpp"
#include "../../designed_text.hpp"

namespace zadezozad::time {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

using DC = DayCountFraction;

TEST(DayCountParse, CodesUpToCaseOnly) {
    for (std::uint8_t k = 0; k < DC::kCount; ++k) {
        const DC dc(static_cast<DC::Kind>(k));
        EXPECT_EQ(DC::from_str(dc.code()), dc);
    }
    EXPECT_EQ(DC::from_str("act/360"), DC::Act360);
    EXPECT_EQ(DC::from_str("act/365.fixed"), DC::Act365Fixed);
    EXPECT_EQ(DC::from_str("30e/360.isda"), DC::ThirtyE360Isda);
    for (const char* bad : {"ACT360", "ACT/365", "ACT/365F", " ACT/360", "ACT/360 ", ""}) {
        const auto dc = DC::from_str(bad);
        ASSERT_FALSE(dc.has_value()) << bad;
        EXPECT_TRUE(testing_support::shows_designed_text(dc.error().display(), std::string("unknown day-count code: ") + bad));
    }
    EXPECT_EQ(DC(DC::ThirtyE360Isda).debug(), "ThirtyE360Isda");
    EXPECT_EQ(DC(DC::Bus252).ordinal(), 9);
}

// The actual/actual examples of the ISDA memo on the EMU conventions.
TEST(DayCountActualActual, IsdaMemoExamples) {
    struct Case {
        Date start, end, reference_end;
        Frequency frequency;
        double isda, icma, afb;
    };
    const Case cases[] = {
        // regular semi-annual period
        {ymd(2003, 11, 1), ymd(2004, 5, 1), ymd(2004, 5, 1), Frequency::SemiAnnual, 0.497724380567, 0.5,
         0.497267759563},
        // short first period of an annual bond
        {ymd(1999, 2, 1), ymd(1999, 7, 1), ymd(1999, 7, 1), Frequency::Annual, 0.410958904110, 0.410958904110,
         0.410958904110},
        // regular annual period across 29 February 2000
        {ymd(1999, 7, 1), ymd(2000, 7, 1), ymd(2000, 7, 1), Frequency::Annual, 1.001377348604, 1.0, 1.0},
        // regular semi-annual period across a year end
        {ymd(2003, 7, 15), ymd(2004, 1, 15), ymd(2004, 1, 15), Frequency::SemiAnnual, 0.504004790778, 0.5,
         0.504109589041},
        // short final period, semi-annual
        {ymd(1999, 7, 30), ymd(2000, 1, 30), ymd(2000, 1, 30), Frequency::SemiAnnual, 0.503892506924, 0.5,
         0.504109589041},
        // long final period, semi-annual, measured in its notional period
        {ymd(2000, 1, 30), ymd(2000, 6, 30), ymd(2000, 7, 30), Frequency::SemiAnnual, 0.415300546448,
         0.417582417582, 0.415300546448},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DC(DC::ActActIsda).year_fraction(c.start, c.end), c.isda, 1e-12) << c.start.to_string();
        EXPECT_NEAR(DC(DC::ActActAfb).year_fraction(c.start, c.end), c.afb, 1e-12) << c.start.to_string();
        const PeriodContext context{PeriodContext::Scheduled{}, c.frequency, c.reference_end, c.reference_end, false};
        const auto icma = DC(DC::ActActIcma).year_fraction_with_context(c.start, c.end, context);
        ASSERT_TRUE(icma.has_value());
        EXPECT_NEAR(*icma, c.icma, 1e-12) << c.start.to_string();
    }
    EXPECT_NEAR(DC(DC::ActActIsda).year_fraction(ymd(2023, 7, 1), ymd(2024, 7, 1)), 184.0 / 365 + 182.0 / 366,
                1e-15);
    // Long first period of a semi-annual bond, 15 August 2002 to 15 July 2003: ISDA and AFB count it
    // whole; ICMA measures each part in its own notional period, split at 15 January 2003.
    EXPECT_NEAR(DC(DC::ActActIsda).year_fraction(ymd(2002, 8, 15), ymd(2003, 7, 15)), 0.915068493151, 1e-12);
    EXPECT_NEAR(DC(DC::ActActAfb).year_fraction(ymd(2002, 8, 15), ymd(2003, 7, 15)), 0.915068493151, 1e-12);
    const DC icma(DC::ActActIcma);
    const auto notional = [&](Date a, Date b) {
        return *icma.year_fraction_with_context(
            a, b, PeriodContext{PeriodContext::Scheduled{}, Frequency::SemiAnnual, b, ymd(2012, 7, 15), false});
    };
    EXPECT_NEAR(notional(ymd(2002, 8, 15), ymd(2003, 1, 15)) + notional(ymd(2003, 1, 15), ymd(2003, 7, 15)),
                0.915760869565, 1e-12);
    EXPECT_NEAR(DC(DC::ActActIsda).year_fraction(ymd(2020, 1, 1), ymd(2023, 1, 1)), 3.0, 1e-15);
}

TEST(DayCountActualActual, AfbWholeYearsAndFebruary) {
    const DC afb(DC::ActActAfb);
    EXPECT_EQ(afb.year_fraction(ymd(2020, 1, 1), ymd(2022, 1, 1)), 2.0);
    // From a 29 February end the steps land on 28 February.
    EXPECT_EQ(afb.year_fraction(ymd(2020, 2, 28), ymd(2024, 2, 29)), 4.0);
    EXPECT_NEAR(afb.year_fraction(ymd(2020, 2, 27), ymd(2024, 2, 29)), 4.0 + 1.0 / 365, 1e-15);
    // One whole year plus a stub that holds 29 February 2024.
    EXPECT_NEAR(afb.year_fraction(ymd(2024, 1, 1), ymd(2025, 3, 1)), 1.0 + 60.0 / 366, 1e-15);
    // Around 29 February the rule is exact: a leap day counts only when strictly after the start
    // and on or before the end of the stub, and a step back from a year never lands on 29 February
    // (the reading that moves a step onto 29 February would give 2 in the third row).
    struct Case {
        Date start, end;
        double expected;
    };
    const Case february[] = {
        {ymd(2024, 2, 29), ymd(2024, 3, 31), 31.0 / 365},       // leap day at the start: not counted
        {ymd(2024, 1, 1), ymd(2024, 2, 29), 59.0 / 366},        // leap day at the end: counted
        {ymd(2023, 3, 1), ymd(2025, 2, 28), 1.0 + 364.0 / 365},  // steps to 28 February 2024
        {ymd(2023, 2, 28), ymd(2024, 2, 29), 1.0},
        {ymd(2023, 3, 1), ymd(2024, 3, 1), 1.0},
    };
    for (const Case& c : february) {
        EXPECT_NEAR(afb.year_fraction(c.start, c.end), c.expected, 1e-15)
            << c.start.to_string() << " " << c.end.to_string();
    }
    EXPECT_EQ(afb.year_fraction(ymd(2024, 5, 1), ymd(2024, 5, 1)), 0.0);
    EXPECT_EQ(afb.year_fraction(ymd(2024, 5, 2), ymd(2024, 5, 1)), 0.0);
}

TEST(DayCountActualActual, IcmaContextRules) {
    const DC icma(DC::ActActIcma);
    const Date start = ymd(2024, 1, 15);
    const Date end = ymd(2024, 4, 15);
    // Without a context: ACT/ACT.ISDA through year_fraction, an error through the context entry.
    EXPECT_EQ(icma.year_fraction(start, end), DC(DC::ActActIsda).year_fraction(start, end));
    const auto missing = icma.year_fraction_with_context(start, end, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().debug(), "MissingPeriodContext(\"ACT/ACT.ICMA\")");
    EXPECT_EQ(missing.error().display(), "ACT/ACT.ICMA requires a reference period (schedule context)");
    // Given reference days; zero days count as one.
    PeriodContext given{PeriodContext::ReferenceDays{91}, Frequency::Quarterly, end, end, false};
    EXPECT_NEAR(*icma.year_fraction_with_context(start, end, given), 91.0 / (91.0 * 4), 1e-15);
    given.reference = PeriodContext::ReferenceDays{0};
    EXPECT_NEAR(*icma.year_fraction_with_context(start, end, given), 91.0 / 4, 1e-12);
    // A monthly period ending 31 March steps back to 29 February (clamped), not 31 February.
    const PeriodContext monthly{PeriodContext::Scheduled{}, Frequency::Monthly, ymd(2024, 3, 31), ymd(2025, 3, 31),
                                false};
    EXPECT_NEAR(*icma.year_fraction_with_context(ymd(2024, 3, 1), ymd(2024, 3, 31), monthly), 30.0 / (31.0 * 12),
                1e-15);
    // On a month-end cycle the reference period of 29 February starts on 31 August, not the clamped 29th.
    PeriodContext month_end{PeriodContext::Scheduled{}, Frequency::SemiAnnual, ymd(2020, 2, 29), ymd(2030, 8, 31),
                            true};
    EXPECT_NEAR(*icma.year_fraction_with_context(ymd(2020, 2, 10), ymd(2020, 2, 29), month_end), 19.0 / (182.0 * 2),
                1e-15);
    month_end.end_of_month = false;
    EXPECT_NEAR(*icma.year_fraction_with_context(ymd(2020, 2, 10), ymd(2020, 2, 29), month_end), 19.0 / (184.0 * 2),
                1e-15);
    // Every-n-weeks reference periods.
    const PeriodContext fortnightly{PeriodContext::Scheduled{}, *Frequency::every_n_weeks(2), end, end, false};
    EXPECT_NEAR(*icma.year_fraction_with_context(ymd(2024, 4, 1), end, fortnightly), 14.0 / (14.0 * 26), 1e-15);
    // A single-period schedule has no reference period: the ISDA year applies.
    const PeriodContext once{PeriodContext::Scheduled{}, Frequency::Once, end, end, false};
    EXPECT_EQ(*icma.year_fraction_with_context(start, end, once), DC(DC::ActActIsda).year_fraction(start, end));
    // A reference period that would start before the first date is an error, not a crash.
    const PeriodContext early{PeriodContext::Scheduled{}, Frequency::Annual, ymd(1, 6, 1), ymd(1, 6, 1), false};
    EXPECT_FALSE(icma.year_fraction_with_context(ymd(1, 1, 1), ymd(1, 6, 1), early).has_value());
    // Other conventions never need a context.
    for (std::uint8_t k = 0; k < DC::kCount; ++k) {
        const DC dc(static_cast<DC::Kind>(k));
        if (dc == DC::ActActIcma) continue;
        EXPECT_EQ(*dc.year_fraction_with_context(start, end, std::nullopt), dc.year_fraction(start, end));
    }
}

// The 30/360 family on the well-known ISDA 2006 example dates, in days of a 360-day year:
// 30/360 (bond basis), 30E/360 (Eurobond basis), 30E/360.ISDA without termination date.
TEST(DayCountThirty, Isda2006Examples) {
    struct Case {
        Date start, end;
        int bond, eurobond, german;
    };
    const Case cases[] = {
        {ymd(2007, 1, 15), ymd(2007, 1, 30), 15, 15, 15},   {ymd(2007, 1, 15), ymd(2007, 2, 15), 30, 30, 30},
        {ymd(2007, 1, 15), ymd(2007, 7, 15), 180, 180, 180}, {ymd(2007, 9, 30), ymd(2008, 3, 31), 180, 180, 180},
        {ymd(2007, 9, 30), ymd(2007, 10, 31), 30, 30, 30},   {ymd(2007, 9, 30), ymd(2008, 9, 30), 360, 360, 360},
        {ymd(2007, 1, 15), ymd(2007, 1, 31), 16, 15, 15},   {ymd(2007, 1, 31), ymd(2007, 2, 28), 28, 28, 30},
        {ymd(2007, 2, 28), ymd(2007, 3, 31), 33, 32, 30},   {ymd(2006, 8, 31), ymd(2007, 2, 28), 178, 178, 180},
        {ymd(2007, 2, 28), ymd(2007, 8, 31), 183, 182, 180}, {ymd(2007, 2, 14), ymd(2007, 2, 28), 14, 14, 16},
        {ymd(2007, 2, 26), ymd(2008, 2, 29), 363, 363, 364}, {ymd(2008, 2, 29), ymd(2009, 2, 28), 359, 359, 360},
        {ymd(2008, 2, 29), ymd(2008, 3, 30), 31, 31, 30},   {ymd(2008, 2, 29), ymd(2008, 3, 31), 32, 31, 30},
        {ymd(2007, 2, 28), ymd(2007, 3, 5), 7, 7, 5},       {ymd(2007, 10, 31), ymd(2007, 11, 28), 28, 28, 28},
        {ymd(2007, 8, 31), ymd(2008, 2, 29), 179, 179, 180}, {ymd(2008, 2, 29), ymd(2008, 8, 31), 182, 181, 180},
        {ymd(2008, 8, 31), ymd(2009, 2, 28), 178, 178, 180}, {ymd(2009, 2, 28), ymd(2009, 8, 31), 183, 182, 180},
    };
    for (const Case& c : cases) {
        const std::string what = c.start.to_string() + " " + c.end.to_string();
        EXPECT_DOUBLE_EQ(DC(DC::Thirty360).year_fraction(c.start, c.end), c.bond / 360.0) << what;
        EXPECT_DOUBLE_EQ(DC(DC::ThirtyE360).year_fraction(c.start, c.end), c.eurobond / 360.0) << what;
        EXPECT_DOUBLE_EQ(DC(DC::ThirtyE360Isda).year_fraction(c.start, c.end), c.german / 360.0) << what;
    }
}

TEST(DayCountThirty, EdgeRules) {
    EXPECT_DOUBLE_EQ(DC(DC::Thirty360).year_fraction(ymd(2024, 1, 31), ymd(2024, 3, 31)), 60.0 / 360);
    EXPECT_DOUBLE_EQ(DC(DC::Thirty360).year_fraction(ymd(2024, 1, 30), ymd(2024, 3, 31)), 60.0 / 360);
    EXPECT_DOUBLE_EQ(DC(DC::Thirty360).year_fraction(ymd(2024, 1, 29), ymd(2024, 3, 31)), 62.0 / 360);
    EXPECT_DOUBLE_EQ(DC(DC::ThirtyE360).year_fraction(ymd(2024, 1, 29), ymd(2024, 3, 31)), 61.0 / 360);
    // 30E/360.ISDA: a February end that is the termination date keeps its day.
    const DC german(DC::ThirtyE360Isda);
    EXPECT_DOUBLE_EQ(german.year_fraction(ymd(2023, 1, 31), ymd(2023, 2, 28)), 30.0 / 360);
    const PeriodContext terminal{PeriodContext::Scheduled{}, Frequency::Monthly, ymd(2023, 2, 28), ymd(2023, 2, 28),
                                 false};
    EXPECT_DOUBLE_EQ(*german.year_fraction_with_context(ymd(2023, 1, 31), ymd(2023, 2, 28), terminal), 28.0 / 360);
    // The exception is for February only: a 30 April termination still counts as 30.
    const PeriodContext april{PeriodContext::Scheduled{}, Frequency::Monthly, ymd(2023, 4, 30), ymd(2023, 4, 30),
                              false};
    EXPECT_DOUBLE_EQ(*german.year_fraction_with_context(ymd(2023, 3, 31), ymd(2023, 4, 30), april), 30.0 / 360);
    // Negative spans follow the formula.
    EXPECT_DOUBLE_EQ(DC(DC::Thirty360).year_fraction(ymd(2024, 3, 15), ymd(2024, 1, 15)), -60.0 / 360);
}

TEST(DayCountSimple, ActualAndNoLeap) {
    const Date a = ymd(2024, 1, 15);
    const Date b = ymd(2024, 4, 15);  // 91 days, across 29 February 2024
    EXPECT_DOUBLE_EQ(DC(DC::Act360).year_fraction(a, b), 91.0 / 360);
    EXPECT_DOUBLE_EQ(DC(DC::Act365Fixed).year_fraction(a, b), 91.0 / 365);
    EXPECT_DOUBLE_EQ(DC(DC::Nl365).year_fraction(a, b), 90.0 / 365);
    EXPECT_DOUBLE_EQ(DC(DC::Act360).year_fraction(b, a), -91.0 / 360);
    EXPECT_DOUBLE_EQ(DC(DC::Act365Fixed).year_fraction(b, a), -91.0 / 365);
    EXPECT_EQ(DC(DC::Nl365).year_fraction(b, a), 0.0);
    // 29 February counts only when after the start and on or before the end.
    EXPECT_DOUBLE_EQ(DC(DC::Nl365).year_fraction(ymd(2024, 2, 29), ymd(2024, 3, 1)), 1.0 / 365);
    EXPECT_DOUBLE_EQ(DC(DC::Nl365).year_fraction(ymd(2024, 2, 28), ymd(2024, 2, 29)), 0.0);
    EXPECT_DOUBLE_EQ(DC(DC::Nl365).year_fraction(ymd(1996, 1, 1), ymd(2004, 1, 1)), 8.0);
    // 1900 has no 29 February: counting one would give 2919 days.
    EXPECT_DOUBLE_EQ(DC(DC::Nl365).year_fraction(ymd(1896, 1, 1), ymd(1904, 1, 1)), 8.0);
}

TEST(DayCountSimple, Business252CountsWeekdays) {
    const DC bus(DC::Bus252);
    EXPECT_DOUBLE_EQ(bus.year_fraction(ymd(2024, 5, 17), ymd(2024, 5, 20)), 1.0 / 252);   // Friday to Monday
    EXPECT_DOUBLE_EQ(bus.year_fraction(ymd(2024, 5, 18), ymd(2024, 5, 20)), 0.0);         // Saturday to Monday
    EXPECT_DOUBLE_EQ(bus.year_fraction(ymd(2024, 5, 13), ymd(2024, 6, 10)), 20.0 / 252);  // four weeks
    EXPECT_DOUBLE_EQ(bus.year_fraction(ymd(2024, 5, 15), ymd(2024, 5, 26)), 8.0 / 252);
    EXPECT_EQ(bus.year_fraction(ymd(2024, 5, 20), ymd(2024, 5, 17)), 0.0);
}

TEST(DayCountRange, ExtremeDatesDoNotFail) {
    const Date lo = Date::min();
    const Date hi = Date::max();
    for (std::uint8_t k = 0; k < DC::kCount; ++k) {
        const DC dc(static_cast<DC::Kind>(k));
        EXPECT_TRUE(std::isfinite(dc.year_fraction(lo, hi))) << dc.code();
        EXPECT_TRUE(std::isfinite(dc.year_fraction(hi, lo))) << dc.code();
    }
    EXPECT_NEAR(DC(DC::ActActIsda).year_fraction(lo, hi), 9998.0 + 364.0 / 365, 1e-9);
    EXPECT_NEAR(DC(DC::ActActAfb).year_fraction(lo, hi), 9998.0 + 364.0 / 365, 1e-9);
}

TEST(TauAnchor, FastBasisAndDayCountTime) {
    const Date ref = ymd(2024, 1, 15);
    const TauAnchor curve = TauAnchor::days_over_365(ref);
    EXPECT_EQ(curve.time(*ref.add_days(365)), 1.0);
    TauAnchor odd = curve;
    odd.day_count = DC::Thirty360;  // the basis wins whatever the day count
    EXPECT_EQ(odd.time(*ref.add_days(365)), 1.0);
    EXPECT_EQ(TauAnchor::from_day_count(DC::Act360, ref).fast_basis, 360.0);
    EXPECT_EQ(TauAnchor::from_day_count(DC::Act365Fixed, ref).fast_basis, 365.0);
    const TauAnchor isda = TauAnchor::from_day_count(DC::ActActIsda, ref);
    EXPECT_EQ(isda.fast_basis, std::nullopt);
    EXPECT_EQ(isda.time(ymd(2025, 1, 15)), DC(DC::ActActIsda).year_fraction(ref, ymd(2025, 1, 15)));
    EXPECT_EQ(day_ordinal(ymd(1, 1, 1)), 1);
    EXPECT_EQ(day_ordinal(ymd(1, 12, 31)), 365);
    EXPECT_EQ(TauAnchor::from_day_count(DC::Act360, ymd(1, 1, 2)).debug(),
              "TauAnchor { day_count: Act360, reference_date: 0001-01-02, reference_ordinal: 2, fast_basis: "
              "Some(360.0) }");
    EXPECT_DOUBLE_EQ(TauAnchor::from_day_count(DC::Act360, ref).time(ymd(2024, 1, 5)), -10.0 / 360);
}

}  // namespace
}  // namespace zadezozad::time
