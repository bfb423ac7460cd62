/*
 * Fixes the behaviour of Period from parsing through to calendar arithmetic. Text is read into a
 * signed count and a unit, which are stored as given; equality, hashing and the results of plus
 * and minus work on a normal form instead, where 12M becomes 1Y. Ordering is partial, because
 * months and years have no fixed length in days. add_period then applies a period to a date and
 * reports leaving the calendar as an error value. Many cases sit at the limits of 32-bit counts or
 * of years 1 to 9999, where a narrower intermediate type would go wrong.
 */
#include "statics/time/period.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "statics/time/date_steps.hpp"
#include "statics/time/siphash.hpp"

namespace zadezozad::time {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

TEST(PeriodParse, AcceptsSignedCountsAndEitherCase) {
    struct Case {
        const char* text;
        std::int32_t n;
        PeriodEnum unit;
    };
    // Outer whitespace is trimmed, Unicode spaces included. The lowest 32-bit count must parse
    // although its magnitude, 2147483648, does not fit as a positive number, so the sign has to be
    // taken into account before the range check.
    const Case cases[] = {
        {" 6m ", 6, PeriodEnum::Month},
        {"+3m", 3, PeriodEnum::Month},
        {"-2D", -2, PeriodEnum::Day},
        {"0D", 0, PeriodEnum::Day},
        {"1t", 1, PeriodEnum::Term},
        {"\t52W\n", 52, PeriodEnum::Week},
        {"\u00a05Y\u3000", 5, PeriodEnum::Year},  // no-break and ideographic spaces
        {"-2147483648D", INT32_MIN, PeriodEnum::Day},
        {"2147483647Y", INT32_MAX, PeriodEnum::Year},
    };
    for (const Case& c : cases) {
        const auto p = Period::from_str(c.text);
        ASSERT_TRUE(p.has_value()) << c.text;
        EXPECT_EQ(p->multiplier(), c.n) << c.text;
        EXPECT_EQ(p->unit(), c.unit) << c.text;
    }
}

TEST(PeriodParse, RefusesWithTheTrimmedText) {
    const std::pair<const char*, const char*> cases[] = {
        {"6", "6"},       {"", ""},         {"  ", ""},      {" 6MM ", "6MM"}, {"M", "M"},     {"+M", "+M"},
        {"1.5Y", "1.5Y"}, {"5y5y", "5y5y"}, {"3 M", "3 M"},  {"2147483648D", "2147483648D"},
        {"--1D", "--1D"}, {"6Q", "6Q"},     {"+-1D", "+-1D"}, {"1\u00e9", "1\u00e9"},
    };
    for (const auto& [text, trimmed] : cases) {
        const auto p = Period::from_str(text);
        ASSERT_FALSE(p.has_value()) << text;
        EXPECT_EQ(p.error().display(), std::string("invalid period: ") + trimmed);
    }
}

TEST(PeriodForms, TextAndDebugKeepTheStoredForm) {
    EXPECT_EQ(Period(12, PeriodEnum::Month).to_string(), "12M");
    EXPECT_EQ(Period(-2, PeriodEnum::Day).to_string(), "-2D");
    EXPECT_EQ(Period(1, PeriodEnum::Term).to_string(), "1T");
    EXPECT_EQ(Period(3, PeriodEnum::Month).debug(), "Period { multiplier: 3, unit: Month }");
    // Normalising moves to the larger unit only when the count divides exactly, and keeps the
    // sign: -14D is -2W. Zero of any unit becomes 0D.
    EXPECT_EQ(Period(12, PeriodEnum::Month).normalized().to_string(), "1Y");
    EXPECT_EQ(Period(-14, PeriodEnum::Day).normalized().to_string(), "-2W");
    EXPECT_EQ(Period(0, PeriodEnum::Term).normalized().to_string(), "0D");
}

TEST(PeriodEquality, ComparesNormalForms) {
    const auto p = [](const char* t) { return Period::from_str(t).value(); };
    EXPECT_EQ(p("12M"), p("1Y"));
    EXPECT_EQ(p("1Y"), p("12M"));
    EXPECT_EQ(p("7D"), p("1W"));
    EXPECT_EQ(p("14D"), p("2W"));
    EXPECT_EQ(p("24M"), p("2Y"));
    EXPECT_EQ(p("0M"), p("0W"));
    EXPECT_EQ(p("0Y"), p("0T"));
    // Weeks and years have no exact ratio, so these stay unequal however close they are; only 7
    // days to a week and 12 months to a year convert.
    EXPECT_NE(p("52W"), p("1Y"));
    EXPECT_NE(p("365D"), p("1Y"));
    EXPECT_NE(p("1T"), p("2T"));
}

TEST(PeriodArithmetic, CombinesWithinAFamily) {
    const auto p = [](const char* t) { return Period::from_str(t).value(); };
    // Days combine with weeks and months with years, and the result comes back normalised: 6 + 6 =
    // 12 months, printed as 1Y.
    EXPECT_EQ(p("6M").plus(p("6M"))->to_string(), "1Y");
    EXPECT_EQ(p("18M").plus(p("6M"))->to_string(), "2Y");
    EXPECT_EQ(p("1Y").minus(p("12M"))->to_string(), "0D");
    EXPECT_EQ(p("3D").plus(p("4D"))->to_string(), "1W");
    // Worked in days: 7 - 10 = -3, which is no whole number of weeks and so stays in days.
    EXPECT_EQ(p("1W").minus(p("10D"))->to_string(), "-3D");
    const auto mixed = p("1M").plus(p("1W"));
    ASSERT_FALSE(mixed.has_value());
    EXPECT_EQ(mixed.error().display(), "cannot combine periods 1M and 1W: incompatible units");
    // Terms do not add even to each other.
    EXPECT_FALSE(p("1T").plus(p("1T")).has_value());
    // 2147483648 months is one more than 32 bits hold and is not a multiple of 12, so it cannot be
    // rescued as years.
    const auto huge = p("2147483647M").plus(p("1M"));
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().kind, PeriodError::Kind::OutOfRange);
    // A sum whose month count overflows 32 bits but lands on whole years fits.
    EXPECT_EQ(p("2147483640M").plus(p("2147483640M"))->to_string(), "357913940Y");
}

TEST(PeriodOrdering, UsesDaySpansOfTheStoredUnit) {
    const auto p = [](const char* t) { return Period::from_str(t).value(); };
    // A year has at least 365 days, so it is longer than 360 days whichever year is meant.
    EXPECT_EQ(p("1Y").try_order(p("360D")), std::strong_ordering::greater);
    // Twelve months taken at 28 to 31 days each span 336 to 372 days, and 360 lies inside, so
    // there is no answer. 12M equals 1Y yet orders differently here, so a period must not be
    // swapped for its normal form before comparing.
    EXPECT_EQ(p("12M").try_order(p("360D")), std::nullopt);
    EXPECT_EQ(p("1M").try_order(p("30D")), std::nullopt);
    EXPECT_EQ(p("1M").try_order(p("32D")), std::strong_ordering::less);
    EXPECT_EQ(p("-1M").try_order(p("0D")), std::strong_ordering::less);
    EXPECT_EQ(p("-1Y").try_order(p("-360D")), std::strong_ordering::less);
    // Equal periods compare as equal before any span is considered; a term has no length in days,
    // so 1T against 2T has no order.
    EXPECT_EQ(p("1T").try_order(p("1T")), std::strong_ordering::equal);
    EXPECT_EQ(p("1T").try_order(p("2T")), std::nullopt);
    EXPECT_EQ(p("12M").try_order(p("1Y")), std::strong_ordering::equal);
    // The spans run to hundreds of billions of days and need 64-bit arithmetic.
    EXPECT_EQ(p("2147483647Y").try_order(p("-2147483648Y")), std::strong_ordering::greater);
}

TEST(AddPeriod, StepsAndClampsToMonthEnd) {
    struct Case {
        Date start;
        const char* period;
        Date expected;
    };
    // The day is kept where the target month has it and cut to the month's last day otherwise. A
    // month end is not carried over: 30 November plus one month is 30 December, not the 31st.
    // Years move in a single step, so 29 February plus 4Y is 29 February again, with no loss from
    // the years between. Terms leave the date as it is.
    const Case cases[] = {
        {ymd(2024, 3, 31), "1M", ymd(2024, 4, 30)},
        {ymd(2024, 1, 31), "1M", ymd(2024, 2, 29)},
        {ymd(2023, 1, 31), "1M", ymd(2023, 2, 28)},
        {ymd(2024, 2, 29), "1Y", ymd(2025, 2, 28)},
        {ymd(2024, 2, 29), "4Y", ymd(2028, 2, 29)},
        {ymd(2024, 3, 31), "-1M", ymd(2024, 2, 29)},
        {ymd(2024, 5, 17), "5T", ymd(2024, 5, 17)},
        {ymd(2024, 5, 17), "0M", ymd(2024, 5, 17)},
        {ymd(2024, 5, 17), "2W", ymd(2024, 5, 31)},
        {ymd(2024, 1, 1), "-1D", ymd(2023, 12, 31)},
        {ymd(2024, 1, 15), "-18M", ymd(2022, 7, 15)},
        {ymd(9999, 11, 30), "1M", ymd(9999, 12, 30)},
        {ymd(1, 2, 1), "-1M", ymd(1, 1, 1)},
    };
    for (const Case& c : cases) {
        const auto got = add_period(c.start, Period::from_str(c.period).value());
        ASSERT_TRUE(got.has_value()) << c.start.to_string() << " + " << c.period;
        EXPECT_EQ(*got, c.expected) << c.start.to_string() << " + " << c.period;
    }
}

TEST(AddPeriod, OverflowIsAnErrorValue) {
    // Two kinds of overflow share one error: counts too large for the arithmetic, and results
    // outside years 1 to 9999, such as 2024 + 8000. Twelve times INT32_MIN is an exact multiple of
    // 2^32, so cut to 32 bits it would become zero months and quietly return the start date.
    const std::pair<Date, Period> cases[] = {
        {ymd(9999, 12, 31), Period(1, PeriodEnum::Day)},
        {ymd(1, 1, 1), Period(-1, PeriodEnum::Day)},
        {ymd(9999, 12, 1), Period(1, PeriodEnum::Month)},
        {ymd(1, 1, 31), Period(-1, PeriodEnum::Month)},
        {ymd(2024, 1, 1), Period(INT32_MAX, PeriodEnum::Week)},   // 7n overflows 32 bits
        {ymd(2024, 1, 1), Period(INT32_MIN, PeriodEnum::Year)},   // 12n overflows 32 bits
        {ymd(2024, 1, 1), Period(INT32_MAX, PeriodEnum::Day)},
        {ymd(2024, 1, 1), Period(8000, PeriodEnum::Year)},
    };
    for (const auto& [date, period] : cases) {
        const auto got = add_period(date, period);
        ASSERT_FALSE(got.has_value()) << date.to_string() << " + " << period.to_string();
        EXPECT_EQ(got.error().display(), "date arithmetic overflow");
    }
}

TEST(LastDayOfMonth, FollowsTheGregorianRule) {
    EXPECT_EQ(last_day_of_month(ymd(2024, 2, 3)), ymd(2024, 2, 29));
    // 1900 divides by 100 but not by 400 and has no 29 February; 2000 divides by 400 and has one.
    EXPECT_EQ(last_day_of_month(ymd(1900, 2, 3)), ymd(1900, 2, 28));
    EXPECT_EQ(last_day_of_month(ymd(2000, 2, 29)), ymd(2000, 2, 29));
    EXPECT_EQ(last_day_of_month(ymd(2023, 12, 1)), ymd(2023, 12, 31));
    // The answer must be found without stepping to the first of the next month, which would be in
    // year 10000.
    EXPECT_EQ(last_day_of_month(ymd(9999, 12, 31)), ymd(9999, 12, 31));
}

// The reference vectors of the SipHash paper (key 00..0f, message 00..len-1)
// check the shared core that the period hash runs with 1 and 3 rounds.
TEST(PeriodHash, SipHashReferenceVectorsAndEquality) {
    // The two halves of the 16-byte key read as little-endian words, so byte 00 is the lowest of
    // k0 and byte 08 the lowest of k1.
    const std::uint64_t k0 = 0x0706050403020100ULL;
    const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    std::uint8_t message[15];
    for (std::uint8_t i = 0; i < 15; ++i) message[i] = i;
    // SipHash reads 8-byte blocks and ends with one holding the leftover bytes and the length.
    // Length 0 has only that last block, 15 has a full block and the longest possible tail of 7,
    // and 8 has a full block and an empty tail.
    EXPECT_EQ((detail::siphash<2, 4>(k0, k1, std::span<const std::uint8_t>(message, 0))), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ((detail::siphash<2, 4>(k0, k1, std::span<const std::uint8_t>(message, 15))), 0xa129ca6149be45e5ULL);
    EXPECT_EQ((detail::siphash<2, 4>(k0, k1, std::span<const std::uint8_t>(message, 8))), 0x93f5f5799a932462ULL);

    const auto p = [](const char* t) { return Period::from_str(t).value(); };
    // Equal periods must hash alike or they would be lost in hashed containers, so the hash has to
    // take the normal form: all zeros share one value, and 12M and 1Y another.
    EXPECT_EQ(p("12M").stable_hash(), p("1Y").stable_hash());
    EXPECT_EQ(p("7D").stable_hash(), p("1W").stable_hash());
    EXPECT_EQ(p("0M").stable_hash(), p("0T").stable_hash());
    // The unit and the sign both have to enter the hash.
    EXPECT_NE(p("1M").stable_hash(), p("1D").stable_hash());
    EXPECT_NE(p("1M").stable_hash(), p("-1M").stable_hash());
}

}  // namespace
}  // namespace zadezozad::time
