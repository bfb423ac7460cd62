#include "statics/time/year_fraction_kinks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zadezozad::time {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

using DC = DayCountFraction;

// Every day in the range whose step in differs from its step out, found by
// walking the days: what the kinks must hold, or a piece taken as linear in
// days would not be.
std::vector<Date> walked(DC dc, Date reference, Date from, Date to) {
    std::vector<Date> out;
    for (Date d = from; !(to < d); d = d.add_days(1).value()) {
        const double t = dc.year_fraction(reference, d);
        const double in = t - dc.year_fraction(reference, d.add_days(-1).value());
        const double onward = dc.year_fraction(reference, d.add_days(1).value()) - t;
        if (std::fabs(onward - in) > 1e-12) out.push_back(d);
    }
    return out;
}

TEST(YearFractionKinks, HoldEveryDayTheDailyStepChanges) {
    // References on a month's 30th and 31st, a February end in and out of a
    // leap year, and mid-month, over twelve years spanning three leap days.
    const std::vector<Date> references{ymd(2026, 3, 16), ymd(2026, 1, 31), ymd(2026, 4, 30), ymd(2028, 2, 29),
                                       ymd(2027, 2, 28), ymd(2025, 12, 31)};
    for (std::uint8_t k = 0; k < DC::kCount; ++k) {
        const DC dc(static_cast<DC::Kind>(k));
        for (const Date reference : references) {
            const Date from = reference.add_days(3).value();
            const Date to = ymd(2038, 7, 1);
            std::vector<Date> kinks;
            year_fraction_kinks(dc, reference, from, to, kinks);
            const std::vector<Date> expected = walked(dc, reference, from, to);
            EXPECT_EQ(kinks, expected) << dc.code() << " from " << reference.to_string();
            if (runs_with_days(dc)) EXPECT_TRUE(kinks.empty()) << dc.code();
        }
    }
}

TEST(YearFractionKinks, AppendWithinTheRangeOnly) {
    std::vector<Date> out{ymd(2020, 1, 1)};
    year_fraction_kinks(DC::Thirty360, ymd(2026, 3, 16), ymd(2026, 5, 1), ymd(2026, 5, 31), out);
    // From the 16th, May's 31st counts a day and steps on to 1 June by nothing;
    // 1 June itself is outside the range.
    EXPECT_EQ(out, (std::vector<Date>{ymd(2020, 1, 1), ymd(2026, 5, 31)}));
    out.clear();
    // Into a leap year: a day of 2027 counts 1/365, one of 2028 1/366.
    year_fraction_kinks(DC::ActActIsda, ymd(2026, 3, 16), ymd(2026, 12, 1), ymd(2028, 1, 31), out);
    EXPECT_EQ(out, (std::vector<Date>{ymd(2028, 1, 1)}));
    out.clear();
    year_fraction_kinks(DC::Thirty360, ymd(2026, 3, 16), ymd(2026, 6, 1), ymd(2026, 5, 1), out);
    EXPECT_TRUE(out.empty());
}

TEST(YearFractionKinks, DependOnTheDayNotOnTheRangeAsked) {
    // A range opening on a kink that is a month's first day holds it, asked
    // alone, after a wider range, and after a narrower one.
    const Date reference = ymd(2026, 3, 17);
    const Date new_year = ymd(2028, 1, 1);  // 2027's days count 1/365, 2028's 1/366
    const Date thirty_first = ymd(2028, 1, 31);
    for (const Date wider : {ymd(2026, 6, 1), ymd(2028, 1, 2)}) {
        std::vector<Date> out;
        year_fraction_kinks(DC::Thirty360, reference, wider, ymd(2029, 6, 1), out);  // another day count first
        out.clear();
        year_fraction_kinks(DC::ActActIsda, reference, wider, ymd(2029, 6, 1), out);
        out.clear();
        year_fraction_kinks(DC::ActActIsda, reference, new_year, thirty_first, out);
        EXPECT_EQ(out, (std::vector<Date>{new_year})) << wider.to_string();
        out.clear();
        // 30/360 from a mid-month reference: 1 March follows a February end.
        year_fraction_kinks(DC::Thirty360, reference, ymd(2027, 3, 1), ymd(2027, 3, 2), out);
        EXPECT_EQ(out, (std::vector<Date>{ymd(2027, 3, 1)})) << wider.to_string();
    }
}

}  // namespace
}  // namespace zadezozad::time
