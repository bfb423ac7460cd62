/*
 * Checks how text codes turn into time and rate conventions and back, and how a discount factor
 * turns into a rate. The parse tests feed accepted spellings through from_str, then near misses
 * whose errors must carry the rejected text. Other checks go from a value to its code, debug name
 * or yearly count. The rate tests compare rate_from_discount with written-out formulas, then its
 * recorded derivative with a finite difference.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/compounding.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/rate_convention.hpp"
#include "statics/time/roll_convention.hpp"
#include "statics/time/stub_period_type.hpp"
#include "../../designed_text.hpp"

namespace zadezozad::time {
namespace {

using BDC = BusinessDayConvention;

TEST(ConventionParse, BusinessDayConventionCodesUpToCase) {
    EXPECT_EQ(BDC::from_str("modfollowing"), BDC::ModifiedFollowing);
    EXPECT_EQ(BDC::from_str("ModFollowing"), BDC::ModifiedFollowing);
    EXPECT_EQ(BDC::from_str("halfmonthmodfollowing"), BDC::HalfMonthModifiedFollowing);
    EXPECT_EQ(BDC::from_str("none"), BDC::None);
    // Casting 0 up to kCount - 1 relies on the kinds being numbered from zero without gaps; a kind
    // whose code does not parse back to itself fails here.
    for (std::uint8_t k = 0; k < BDC::kCount; ++k) {
        EXPECT_EQ(BDC::from_str(BDC(static_cast<BDC::Kind>(k)).code()), BDC(static_cast<BDC::Kind>(k)));
    }
    // Only case is forgiven: the spelled-out name is not a code, and a hyphen or an outer space is
    // enough to reject the text.
    for (const char* bad : {"MODIFIEDFOLLOWING", "MOD-FOLLOWING", " FOLLOWING", "", "Following "}) {
        const auto got = BDC::from_str(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_TRUE(testing_support::shows_designed_text(got.error().display(), std::string("unknown convention code: ") + bad));
    }
    EXPECT_EQ(BDC(BDC::ModifiedPreceding).code(), "MODPRECEDING");
    EXPECT_EQ(BDC(BDC::ModifiedPreceding).debug(), "ModifiedPreceding");
}

TEST(ConventionParse, CompoundingAndStubTypes) {
    EXPECT_EQ(Compounding::from_str("Compounded"), Compounding::Compounded);
    EXPECT_EQ(Compounding::from_str("COMPOUNDED"), Compounding::Compounded);
    EXPECT_EQ(Compounding::from_str("continuous"), Compounding::Continuous);
    EXPECT_EQ(Compounding(Compounding::Continuous).ordinal(), 1);
    EXPECT_EQ(Compounding(Compounding::Compounded).code(), "Compounded");
    EXPECT_TRUE(testing_support::shows_designed_text(Compounding::from_str("compound").error().display(),
                                                    "unknown convention code: compound"));
    EXPECT_EQ(Compounding::from_str("").error().display(), "unknown convention code: ");
    EXPECT_EQ(StubPeriodType::from_str("SHORTINITIAL"), StubPeriodType::ShortInitial);
    EXPECT_EQ(StubPeriodType::from_str("longFinal"), StubPeriodType::LongFinal);
    EXPECT_EQ(StubPeriodType(StubPeriodType::LongInitial).code(), "LongInitial");
    for (const char* bad : {"short_initial", " ShortInitial", "short initial", ""}) {
        EXPECT_EQ(StubPeriodType::from_str(bad).error().text, bad);
    }
}

TEST(ConventionParse, FrequencyWordsAndPeriods) {
    struct Case {
        const char* text;
        Frequency expected;
    };
    // Frequency parsing ignores outer spaces, case, and a hyphen, underscore or space inside the
    // word. Month and year counts map to named values, so 12M and 1Y both give Annual, while 14D
    // is kept as a count of days and 2W as a count of weeks.
    const Case cases[] = {
        {"6M", Frequency::SemiAnnual},       {"semiannual", Frequency::SemiAnnual},
        {"Semi-Annual", Frequency::SemiAnnual}, {" SEMI_ANNUAL ", Frequency::SemiAnnual},
        {"semi annual", Frequency::SemiAnnual}, {"1Y", Frequency::Annual},
        {"12M", Frequency::Annual},          {"3m", Frequency::Quarterly},
        {"2M", Frequency::BiMonthly},        {"1M", Frequency::Monthly},
        {"1W", Frequency::Weekly},           {"1D", Frequency::Daily},
        {"once", Frequency::Once},           {" 6m ", Frequency::SemiAnnual},
        {"14D", *Frequency::every_n_days(14)}, {"7D", *Frequency::every_n_days(7)},
        {"2W", *Frequency::every_n_weeks(2)}, {"65535W", *Frequency::every_n_weeks(65535)},
    };
    for (const Case& c : cases) {
        const auto got = Frequency::from_str(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.expected) << c.text;
    }
    // 7 days is every seven days, not weekly.
    EXPECT_NE(*Frequency::from_str("7D"), Frequency(Frequency::Weekly));
    // Counts run from 1 to 65535: 0D and 65536D lie just outside, and 65536 cut to 16 bits would
    // wrap to 0. 2Y and 24M fail although 1Y and 12M parse.
    for (const char* bad : {"4M", "2Y", "0D", "-1W", "65536D", "1T", "24M", "fortnightly", "", "ONCE1"}) {
        const auto got = Frequency::from_str(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_TRUE(testing_support::shows_designed_text(got.error().display(), std::string("unknown convention code: ") + bad));
    }
}

TEST(ConventionForms, FrequencyCodesAndRates) {
    EXPECT_EQ(Frequency(Frequency::Annual).code(), "12M");
    EXPECT_EQ(Frequency(Frequency::BiMonthly).code(), "2M");
    EXPECT_EQ(Frequency(Frequency::Once).code(), "ONCE");
    EXPECT_EQ(Frequency::every_n_weeks(2)->code(), "2W");
    EXPECT_EQ(Frequency::every_n_days(28)->code(), "28D");
    EXPECT_EQ(Frequency::every_n_weeks(2)->debug(), "Weeks(2)");
    EXPECT_EQ(Frequency(Frequency::SemiAnnual).debug(), "SemiAnnual");
    // A count of one week is the same value as Weekly, whereas a count of zero yields nullopt,
    // hence the optional return.
    EXPECT_EQ(Frequency::every_n_weeks(1), Frequency(Frequency::Weekly));
    EXPECT_EQ(Frequency::every_n_days(0), std::nullopt);
    EXPECT_EQ(Frequency(Frequency::Once).ordinal(), 9);
    // Week counts divide 52 and day counts divide 365: 52 / 4 = 13 and 365 / 5 = 73.
    EXPECT_DOUBLE_EQ(Frequency::every_n_weeks(4)->periods_per_year(), 13.0);
    EXPECT_DOUBLE_EQ(Frequency::every_n_days(5)->periods_per_year(), 73.0);
    EXPECT_DOUBLE_EQ(Frequency(Frequency::Weekly).periods_per_year(), 52.0);
    for (const Frequency f : {Frequency(Frequency::Annual), Frequency(Frequency::Quarterly),
                              *Frequency::every_n_days(28), Frequency(Frequency::Once)}) {
        EXPECT_EQ(Frequency::from_str(f.code()), f) << f.code();
    }
}

TEST(ConventionParse, RollConventions) {
    EXPECT_EQ(RollConvention::from_str("+15"), *RollConvention::day_of_month(15));
    EXPECT_EQ(RollConvention::from_str("030"), *RollConvention::day_of_month(30));
    EXPECT_EQ(RollConvention::from_str("1"), *RollConvention::day_of_month(1));
    EXPECT_EQ(RollConvention::from_str("imm20"), RollConvention(RollConvention::Imm20));
    EXPECT_EQ(RollConvention::from_str("eom"), RollConvention(RollConvention::Eom));
    EXPECT_EQ(RollConvention::from_str("None"), RollConvention(RollConvention::None));
    // Days run from 1 to 30, with one plus sign or leading zeros allowed, as in +15 and 030 above.
    // 256 must fail rather than wrap to 0 in eight bits, and unlike Frequency, outer spaces are
    // not trimmed.
    for (const char* bad : {"31", "0", "-5", "+", "", "256", "1 5", " 15", "IMM 20", "++5"}) {
        const auto got = RollConvention::from_str(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_TRUE(testing_support::shows_designed_text(got.error().display(), std::string("unknown convention code: ") + bad));
    }
    EXPECT_EQ(RollConvention::day_of_month(5)->code(), "5");
    EXPECT_EQ(RollConvention(RollConvention::Imm20).code(), "IMM20");
    EXPECT_EQ(RollConvention(RollConvention::Frn).code(), "FRN");
    EXPECT_EQ(RollConvention::day_of_month(31), std::nullopt);
}

TEST(RateConvention, RateFromDiscount) {
    const double df = 0.98;
    const double t = 0.5;
    // The same object is altered between checks. Simple gives (1/0.98 - 1) / 0.5, about 0.040816;
    // continuous gives -ln(0.98) / 0.5, about 0.040405.
    RateConvention rc{DayCountFraction::Act365Fixed, Compounding::Simple, Frequency::Annual};
    EXPECT_DOUBLE_EQ(rc.rate_from_discount(df, t).value(), (1 / 0.98 - 1) / 0.5);
    rc.compounding = Compounding::Continuous;
    EXPECT_DOUBLE_EQ(rc.rate_from_discount(df, t).value(), -std::log(0.98) / 0.5);
    rc.compounding = Compounding::Compounded;
    rc.frequency = Frequency::SemiAnnual;
    // Two periods a year over half a year make exactly one compounding period, so the expected
    // value equals the simple rate. The tolerance leaves room for rounding.
    EXPECT_NEAR(rc.rate_from_discount(df, t).value(), 2 * (1 / 0.98 - 1), 1e-15);
    // A time of zero or less gives a rate of 0 instead of a division by t.
    EXPECT_EQ(rc.rate_from_discount(df, 0.0).value(), 0.0);
    EXPECT_EQ(rc.rate_from_discount(df, -1.0).value(), 0.0);
    EXPECT_EQ(rc.debug(), "RateConvention { day_count: Act365Fixed, compounding: Compounded, frequency: SemiAnnual }");
}

TEST(RateConvention, RateIsDifferentiableInTheDiscountFactor) {
    const double df = 0.97;
    const double t = 2.0;
    const double h = 1e-7;
    for (const Compounding c : {Compounding::Simple, Compounding::Continuous, Compounding::Compounded}) {
        const RateConvention rc{DayCountFraction::Act360, c, Frequency::Quarterly};
        // The central difference estimates the slope. For Simple it should be near -1 / (t * df *
        // df) = -1 / (2 * 0.9409), about -0.5314.
        const double bumped = (rc.rate_from_discount(df + h, t).value() - rc.rate_from_discount(df - h, t).value()) /
                              (2 * h);
        double adjoint = 0.0;
        // Order matters: x becomes an input before the rate is computed from it, the sweep then
        // starts from r, and the adjoint of x is read while the tape is still in scope. It leaves
        // through the captured variable, since the callback returns just 0.
        const auto recorded = with_recording_tape([&](Tape& tape) {
            const ActiveReal x = ActiveReal::input(df);
            ActiveReal r = rc.rate_from_discount(x, t);
            EXPECT_TRUE(r.has_slot());
            seed_and_sweep(tape, r);
            adjoint = tape.adjoint(x.slot());
            return 0;
        });
        ASSERT_TRUE(recorded.has_value());
        EXPECT_NEAR(adjoint, bumped, 1e-6) << Compounding(c).code();
    }
    // A constant discount factor leaves the result off the tape.
    const RateConvention rc{DayCountFraction::Act360, Compounding::Simple, Frequency::Annual};
    EXPECT_FALSE(rc.rate_from_discount(ActiveReal(df), t).has_slot());
}

}  // namespace
}  // namespace zadezozad::time
