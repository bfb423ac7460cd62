/*
 * Tests two credit curves, one built from survival probabilities at pillar dates and one from a
 * single constant hazard, plus a wrapper that adds a hazard shift to a curve it owns. Closed-form
 * values and one-day slopes of log survival check the reads, while error kinds and texts check the
 * refusals. For sensitivities, a curve or its clone registers its inputs on a tape, a value is
 * computed and swept, and the rows are compared with central differences of rebuilt curves or with
 * a formula. The small read helpers take the common base type, so they serve all three curves.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/shocked_survival_curve.hpp"
#include "curves/credit/survival_curve.hpp"

namespace zadezozad::curves {
namespace {

using time::DayCountFraction;
using Kind = CreditCurveError::Kind;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 1, 15);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Act365Fixed time written out by hand, so expected values do not lean on the curve's own day
// count code. 2025-01-15 lies 366 days after kRef because of the leap day, so its time is 366 /
// 365, about 1.0027, not 1.
double tau(Date d) { return static_cast<double>(d - kRef) / 365.0; }

SurvivalCurve two_pillar_curve(Interpolation interp = Interpolation::LogLinear) {
    return SurvivalCurve::create(kRef, {{ymd(2025, 1, 15), 0.98}, {ymd(2026, 1, 15), 0.95}},
                                 DayCountFraction::Act365Fixed, interp)
        .value();
}

double sp(const DefaultTermStructure& c, Date d) { return c.survival_probability(d).value().value(); }
double hz(const DefaultTermStructure& c, Date d) { return c.hazard_rate(d).value().value(); }

// A price-like functional of a curve: survival and density at dates inside,
// on and beyond the pillars.
ActiveReal functional(const DefaultTermStructure& curve) {
    ActiveReal total(0.0);
    // The 13 dates run from the reference date to five years out, with survival weights rising
    // from 1.0 to 1.6. Curves whose last pillar lies earlier are therefore also read in their
    // extrapolated stretch.
    for (int months = 0; months <= 60; months += 5) {
        const Date d = kRef.add_months(months).value();
        total = total + curve.survival_probability(d).value() * ActiveReal(1.0 + 0.01 * months);
        total = total + curve.default_density(d).value() * ActiveReal(0.3);
    }
    return total;
}

// Records the functional on a registered copy and returns its risk rows.
std::vector<PillarRiskRow> adjoint_rows(const DefaultTermStructure& curve) {
    return with_recording_tape([&](Tape& tape) {
               // Working on a clone leaves the caller's curve without tape slots. The order is
               // fixed: inputs must be registered before the functional is evaluated, or the
               // evaluation is not tied to them, and the sweep must run before the rows are read.
               OwnedDefaultCurve copy = curve.clone_box();
               copy->register_pillars_as_inputs();
               ActiveReal value = functional(*copy);
               seed_and_sweep(tape, value);
               return copy->risk_contributions(tape).value();
           })
        .value();
}

TEST(SurvivalCurve, RefusesBadPillarsWithTheFirstOffendingOne) {
    struct Case {
        std::vector<std::pair<Date, double>> pillars;
        Kind kind;
        std::string text;
    };
    const Date y1 = ymd(2025, 1, 15);
    const Date y2 = ymd(2026, 1, 15);
    // The first pillar is compared with the reference date, so one on kRef already counts as not
    // ascending. A probability of 1 is legal by itself, but after 0.4 it rises and fails as a
    // negative hazard, and so does a rise of one floating-point step above 0.95.
    const std::vector<Case> cases{
        {{}, Kind::NoPillars, "credit curve has no pillars"},
        {{{kRef, 0.99}}, Kind::NotAscending, "pillar dates must be strictly ascending"},
        {{{ymd(2024, 1, 1), 0.99}}, Kind::NotAscending, "pillar dates must be strictly ascending"},
        {{{y2, 0.95}, {y1, 0.98}}, Kind::NotAscending, "pillar dates must be strictly ascending"},
        {{{y1, 0.98}, {y1, 0.97}}, Kind::NotAscending, "pillar dates must be strictly ascending"},
        // The date test comes first for a pillar that fails both.
        {{{y1, 0.98}, {y1, 1.5}}, Kind::NotAscending, "pillar dates must be strictly ascending"},
        {{{y1, 0.0}}, Kind::ProbabilityOutOfRange, "survival probabilities must lie in (0, 1]"},
        {{{y1, -0.1}}, Kind::ProbabilityOutOfRange, "survival probabilities must lie in (0, 1]"},
        {{{y1, 1.0000001}}, Kind::ProbabilityOutOfRange, "survival probabilities must lie in (0, 1]"},
        {{{y1, 0.98}, {y2, kNaN}}, Kind::ProbabilityOutOfRange, "survival probabilities must lie in (0, 1]"},
        {{{y1, kInf}}, Kind::ProbabilityOutOfRange, "survival probabilities must lie in (0, 1]"},
        // Survival that rises is a negative hazard.
        {{{y1, 0.95}, {y2, 0.96}}, Kind::NegativeHazard, "hazard rates must be non-negative"},
        {{{y1, 0.95}, {y2, std::nextafter(0.95, 1.0)}}, Kind::NegativeHazard, "hazard rates must be non-negative"},
        {{{y1, 0.5}, {y2, 0.4}, {ymd(2027, 1, 15), 1.0}}, Kind::NegativeHazard, "hazard rates must be non-negative"},
    };
    for (const Case& c : cases) {
        auto curve = SurvivalCurve::create(kRef, c.pillars);
        ASSERT_FALSE(curve) << c.text;
        EXPECT_EQ(curve.error().kind, c.kind);
        EXPECT_EQ(curve.error().display(), c.text);
    }
    // Dates that a day count puts at one time: a weekend under BUS/252.
    auto weekend = SurvivalCurve::create(kRef, {{ymd(2024, 1, 20), 0.999}, {ymd(2024, 1, 21), 0.998}},
                                         DayCountFraction::Bus252);
    ASSERT_FALSE(weekend);
    EXPECT_EQ(weekend.error().display(),
              "pillar dates must have strictly ascending year fractions under the curve's day count");
    // Level survival is the boundary of the rising-survival check: equal neighbours mean a hazard
    // of exactly zero and are accepted, even at probability 1.
    auto certain = SurvivalCurve::create(kRef, {{y1, 1.0}, {y2, 1.0}});
    ASSERT_TRUE(certain);
    EXPECT_EQ(certain->hazard_rate(ymd(2025, 6, 1))->value(), 0.0);
    EXPECT_EQ(certain->log_survival()[1].value(), 0.0);
}

TEST(SurvivalCurve, RefusesASchemeThatReadsAboveOneBetweenValidPillars) {
    // Sparse pillars, each valid: the zero-rate splines and Hermite dip below
    // a zero average hazard over the long span and read survival far above 1.
    const Date ref = ymd(2026, 3, 16);
    // The average hazards -ln S / tau fall from about 0.096 to 0.056 within two years and then to
    // 0.037 some 28 years later. The schemes expected to fail overshoot in that long gap, although
    // each pillar on its own is valid.
    const std::vector<std::pair<Date, double>> sparse{
        {ymd(2026, 9, 15), 0.95303}, {ymd(2028, 3, 15), 0.89337}, {ymd(2056, 3, 16), 0.3298}};
    for (std::size_t k = 0; k < kInterpolationCount; ++k) {
        const auto interp = static_cast<Interpolation>(k);
        auto curve = SurvivalCurve::create(ref, sparse, DayCountFraction::Act365Fixed, interp);
        const bool overshoots = interp == Interpolation::NaturalCubic || interp == Interpolation::Hermite ||
                                interp == Interpolation::CubicFlatLong;
        ASSERT_EQ(bool(curve), !overshoots) << debug_name(interp);
        if (curve) continue;
        const CreditCurveError& error = curve.error();
        EXPECT_EQ(error.kind, Kind::ReadsAboveOne);
        // The date and until fields bracket the failing stretch between the second and third
        // pillars. The test only bounds the read value from below and takes the exact figure for
        // the message from the error itself, so it does not fix one number for each scheme.
        EXPECT_EQ(error.date, ymd(2028, 3, 15));
        EXPECT_EQ(error.until, ymd(2056, 3, 16));
        EXPECT_GT(error.read, 1.9);
        EXPECT_EQ(error.display(), fmt::format("survival probabilities must lie in (0, 1]: the {} scheme reads {} "
                                               "between 2028-03-15 and 2056-03-16",
                                               debug_name(interp), error.read));
    }
    // Certain survival reads exactly 1 in every scheme.
    for (std::size_t k = 0; k < kInterpolationCount; ++k) {
        const auto interp = static_cast<Interpolation>(k);
        EXPECT_TRUE(SurvivalCurve::create(kRef, {{ymd(2025, 1, 15), 1.0}, {ymd(2026, 1, 15), 1.0},
                                                 {ymd(2030, 1, 15), 1.0}},
                                          DayCountFraction::Act365Fixed, interp))
            << debug_name(interp);
    }
}

TEST(SurvivalCurve, HitsPillarsAndContinuesTheLastHazard) {
    const SurvivalCurve curve = two_pillar_curve();
    const Date y1 = ymd(2025, 1, 15), y2 = ymd(2026, 1, 15), y3 = ymd(2027, 1, 15);
    EXPECT_DOUBLE_EQ(sp(curve, kRef), 1.0);
    EXPECT_NEAR(sp(curve, y1), 0.98, 1e-15);
    EXPECT_NEAR(sp(curve, y2), 0.95, 1e-15);
    // The two pillars are 365 days apart, so the slope is ln 0.98 - ln 0.95, about 0.0311. Another
    // 365 days at that hazard takes ln S from -0.0513 to -0.0824, a survival of about 0.9209.
    const double slope = (std::log(0.98) - std::log(0.95)) / (tau(y2) - tau(y1));
    EXPECT_NEAR(std::log(sp(curve, y3)), std::log(0.95) - (tau(y3) - tau(y2)) * slope, 1e-14);

    const double first = -std::log(0.98) / tau(y1);
    // The first hazard covers the reference date up to and including the first pillar: 0.0202 /
    // 1.0027, about 0.0201. The second takes over only on the following day.
    EXPECT_NEAR(hz(curve, kRef), first, 1e-15);
    EXPECT_NEAR(hz(curve, y1), first, 1e-15);
    EXPECT_NEAR(hz(curve, y1.add_days(1).value()), slope, 1e-15);
    EXPECT_NEAR(hz(curve, ymd(2035, 6, 1)), slope, 1e-15);

    const auto nodes = curve.nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].first, y1);
    EXPECT_NEAR(nodes[1].second, 0.95, 1e-15);
}

// Extrapolation beyond the last pillar follows the last segment's hazard
// whatever the scheme, and every scheme hits the pillars (BackwardFlat takes
// the next pillar's value on an interior one, by its definition).
TEST(SurvivalCurve, EverySchemeHitsPillarsAndExtrapolatesTheLastHazard) {
    const std::vector<std::pair<Date, double>> pillars{
        {ymd(2024, 7, 15), 0.995}, {ymd(2025, 1, 15), 0.985}, {ymd(2026, 1, 15), 0.96}, {ymd(2029, 1, 15), 0.88}};
    for (std::size_t k = 0; k < kInterpolationCount; ++k) {
        const auto scheme = static_cast<Interpolation>(k);
        const SurvivalCurve curve = SurvivalCurve::create(kRef, pillars, DayCountFraction::Act365Fixed, scheme).value();
        for (std::size_t i = 0; i < pillars.size(); ++i) {
            // For BackwardFlat the read on 2025-01-15 is 0.96 from the next pillar, not 0.985. The
            // last pillar has no successor and gives its own 0.88.
            const bool next = scheme == Interpolation::BackwardFlat && i + 1 < pillars.size();
            EXPECT_NEAR(sp(curve, pillars[i].first), pillars[next ? i + 1 : i].second, 1e-12) << debug_name(scheme);
        }
        // The extrapolation rate uses the last two pillars only: ln(0.96 / 0.88), about 0.0870,
        // over 1096 / 365 years gives about 0.0290. A cubic scheme therefore does not carry its
        // end polynomial past the last pillar.
        const double slope = (std::log(0.96) - std::log(0.88)) / (tau(ymd(2029, 1, 15)) - tau(ymd(2026, 1, 15)));
        const Date late = ymd(2031, 3, 1);
        EXPECT_NEAR(std::log(sp(curve, late)), std::log(0.88) - (tau(late) - tau(ymd(2029, 1, 15))) * slope, 1e-13)
            << debug_name(scheme);
    }
}

// Under LogLinear ln S is linear in time inside a segment, so the hazard is
// the one-day finite difference of the log survival.
TEST(SurvivalCurve, HazardIsTheSlopeOfTheLogSurvival) {
    const SurvivalCurve curve = SurvivalCurve::create(kRef, {{ymd(2024, 9, 1), 0.99}, {ymd(2026, 2, 10), 0.955},
                                                             {ymd(2029, 5, 5), 0.87}})
                                    .value();
    // One date falls in each of the three segments and one beyond the last pillar, so
    // extrapolation is held to the same rule. Dividing by 1/365 scales rounding errors in the logs
    // up 365 times, so the tolerance has to be looser than for survival itself.
    for (Date d : {ymd(2024, 3, 1), ymd(2025, 6, 30), ymd(2027, 12, 1), ymd(2031, 1, 1)}) {
        const Date next = d.add_days(1).value();
        const double fd = (std::log(sp(curve, d)) - std::log(sp(curve, next))) / (1.0 / 365.0);
        EXPECT_NEAR(hz(curve, next), fd, 1e-10) << d.to_string();
    }
}

TEST(SurvivalCurve, QueriesBeforeTheReferenceDateAreErrorsNamingTheOperation) {
    const SurvivalCurve curve = two_pillar_curve();
    const Date before = ymd(2024, 1, 14);
    // Default probability is derived from survival, so its error carries the survival_probability
    // label. In the same way the density error below names hazard_rate.
    const std::vector<std::pair<std::string, DefaultTermStructure::Result>> results{
        {"SurvivalCurve::survival_probability", curve.survival_probability(before)},
        {"SurvivalCurve::hazard_rate", curve.hazard_rate(before)},
        {"SurvivalCurve::survival_probability", curve.default_probability(before)},
    };
    for (const auto& [label, result] : results) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), label + ": date 2024-01-14 is before reference date 2024-01-15");
    }
    const FlatHazardCurve flat = FlatHazardCurve::create(kRef, 0.02).value();
    EXPECT_EQ(flat.default_density(before).error().display(),
              "FlatHazardCurve::hazard_rate: date 2024-01-14 is before reference date 2024-01-15");
}

TEST(SurvivalCurve, RiskIsPerUnitAverageHazardAndMatchesFiniteDifferences) {
    const std::vector<std::pair<Date, double>> pillars{
        {ymd(2024, 7, 15), 0.995}, {ymd(2025, 1, 15), 0.985}, {ymd(2026, 1, 15), 0.96}, {ymd(2028, 1, 15), 0.90}};
    for (Interpolation scheme : {Interpolation::LogLinear, Interpolation::LogCubic, Interpolation::NaturalCubic,
                                 Interpolation::LogCubicFlatLong, Interpolation::CubicFlatLong,
                                 Interpolation::LinearZero, Interpolation::Hermite, Interpolation::BackwardFlat}) {
        const SurvivalCurve curve = SurvivalCurve::create(kRef, pillars, DayCountFraction::Act365Fixed, scheme).value();
        // Without registered inputs there is nothing to report a sensitivity for, so the result is
        // empty rather than a list of zeros.
        EXPECT_FALSE(curve.risk_contributions(Tape{}).has_value());
        const std::vector<PillarRiskRow> rows = adjoint_rows(curve);
        ASSERT_EQ(rows.size(), pillars.size());
        for (std::size_t k = 0; k < pillars.size(); ++k) {
            EXPECT_EQ(rows[k].index, k);
            EXPECT_EQ(rows[k].date, pillars[k].first);
            // Bump the pillar's average hazard -ln S / tau by eps.
            auto bumped = [&](double eps) {
                auto moved = pillars;
                // Scaling S by exp(-eps * tau) raises -ln S / tau by eps. For the second pillar,
                // 0.985 at tau 366 / 365, an eps of 1e-5 lowers S by about 9.9e-6. The bump must
                // stay small enough that survival still falls from pillar to pillar, or create
                // would refuse the moved pillars.
                moved[k].second *= std::exp(-eps * tau(moved[k].first));
                return functional(SurvivalCurve::create(kRef, moved, DayCountFraction::Act365Fixed, scheme).value())
                    .value();
            };
            const double eps = 1e-5;
            const double fd = (bumped(eps) - bumped(-eps)) / (2 * eps);
            EXPECT_NEAR(rows[k].value, fd, 1e-7 * std::max(1.0, std::fabs(fd))) << debug_name(scheme) << " " << k;
        }
    }
}

// A cubic scheme reads through the moments of its log survival, recorded
// once when the pillars are registered: a read is a statement over the two
// pillars and two moments around it however many pillars there are, and
// gives the spline's value over the whole grid.
TEST(SurvivalCurve, CubicReadsRecordTheirPieceAloneAndGiveTheWholeSplinesValue) {
    std::vector<std::pair<Date, double>> pillars;
    for (int k = 1; k <= 400; ++k) {
        const Date d = kRef.add_days(9 * k).value();
        // The average hazard rises slowly from 0.01001 at the first pillar to 0.014 at the 400th,
        // 3600 days out, so survival keeps falling and create accepts the pillars.
        pillars.emplace_back(d, std::exp(-(0.01 + 1e-5 * k) * tau(d)));
    }
    for (Interpolation scheme : {Interpolation::LogCubic, Interpolation::NaturalCubic,
                                 Interpolation::LogCubicFlatLong, Interpolation::CubicFlatLong}) {
        const SurvivalCurve curve = SurvivalCurve::create(kRef, pillars, DayCountFraction::Act365Fixed, scheme).value();
        std::vector<double> ordinates;
        for (const ActiveReal& y : curve.log_survival()) ordinates.push_back(y.value());
        ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
            OwnedDefaultCurve copy = curve.clone_box();
            copy->register_pillars_as_inputs();
            // Counted after registration, so the one-off recording of the moments is not charged
            // to the reads.
            const std::size_t before = tape.operation_count();
            constexpr int kReads = 300;
            for (int k = 0; k < kReads; ++k) {
                // The first read, on day 1, comes before the first pillar on day 9, and the last
                // is on day 1 + 3289 + 5 = 3295, inside the 3600-day grid. No read here is
                // extrapolated.
                const Date d = kRef.add_days(1 + 11 * k + k % 7).value();
                const double whole = interpolate_value(scheme, curve.cubic_moments().get(), curve.taus(), ordinates,
                                                       tau(d));
                EXPECT_NEAR(copy->log_survival_probability(d).value().value(), whole, 1e-14) << debug_name(scheme);
            }
            // Allows four operations per read, 1200 for the 300 reads. The bound does not depend
            // on the number of pillars, so a read whose cost grew with them would show up here.
            EXPECT_LE(tape.operation_count() - before, std::size_t{4 * kReads}) << debug_name(scheme);
        }));
    }
}

TEST(FlatHazardCurve, IsExpOfMinusHazardTimesTime) {
    const FlatHazardCurve curve = FlatHazardCurve::create(kRef, 0.02).value();
    EXPECT_DOUBLE_EQ(sp(curve, kRef.add_days(365).value()), std::exp(-0.02));
    for (Date d : {kRef, ymd(2025, 3, 3), ymd(2040, 12, 31)}) {
        EXPECT_NEAR(sp(curve, d), std::exp(-0.02 * tau(d)), 1e-15);
        EXPECT_EQ(hz(curve, d), 0.02);
    }
    // There are no pillars to list. A zero hazard is legal and keeps survival at exactly 1.
    EXPECT_TRUE(curve.nodes().empty());
    EXPECT_EQ(sp(FlatHazardCurve::create(kRef, 0.0).value(), ymd(2030, 1, 1)), 1.0);
    const Date d = ymd(2029, 8, 8);
    const double fd = (std::log(sp(curve, d)) - std::log(sp(curve, d.add_days(1).value()))) * 365.0;
    EXPECT_NEAR(fd, 0.02, 1e-10);

    // ACT/360 measures time in days over 360.
    const FlatHazardCurve act360 = FlatHazardCurve::create(kRef, 0.03, DayCountFraction::Act360).value();
    EXPECT_NEAR(sp(act360, kRef.add_days(180).value()), std::exp(-0.03 * 0.5), 1e-15);
}

TEST(FlatHazardCurve, RefusesNegativeAndNonFiniteHazards) {
    EXPECT_EQ(FlatHazardCurve::create(kRef, -0.01).error().display(), "hazard rates must be non-negative");
    // Negative infinity is reported as negative and positive infinity as non-finite, so the sign
    // takes precedence over finiteness. A comparison such as h < 0 is false for NaN, so NaN has to
    // be caught by the finiteness rule.
    EXPECT_EQ(FlatHazardCurve::create(kRef, -kInf).error().kind, Kind::NegativeHazard);
    EXPECT_EQ(FlatHazardCurve::create(kRef, kNaN).error().display(), "hazard rates must be finite");
    EXPECT_EQ(FlatHazardCurve::create(kRef, kInf).error().kind, Kind::NonFiniteHazard);
}

TEST(FlatHazardCurve, RiskIsPerUnitHazard) {
    const FlatHazardCurve curve = FlatHazardCurve::create(kRef, 0.025).value();
    EXPECT_FALSE(curve.risk_contributions(Tape{}).has_value());
    const std::vector<PillarRiskRow> rows = adjoint_rows(curve);
    // One row comes back although nodes() is empty: the single hazard is the only input, and its
    // row is dated on the reference date.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].date, kRef);
    const double eps = 1e-6;
    const double fd = (functional(FlatHazardCurve::create(kRef, 0.025 + eps).value()).value() -
                       functional(FlatHazardCurve::create(kRef, 0.025 - eps).value()).value()) /
                      (2 * eps);
    EXPECT_NEAR(rows[0].value, fd, 1e-7 * std::fabs(fd));
}

TEST(DefaultTermStructure, DefaultProbabilityAndDensityFollowSurvivalAndHazard) {
    std::vector<std::unique_ptr<DefaultTermStructure>> curves;
    curves.push_back(two_pillar_curve().clone_box());
    curves.push_back(FlatHazardCurve::create(kRef, 0.02).value().clone_box());
    curves.push_back(
        ShockedSurvivalCurve::create(two_pillar_curve().clone_box(), 0.001, "shock").value().clone_box());
    for (const auto& curve : curves) {
        for (Date d : {kRef, ymd(2024, 11, 2), ymd(2025, 1, 15), ymd(2029, 7, 7)}) {
            // Probability and density must follow from survival and hazard alone. On the reference
            // date survival is 1, so the flat curve's probability is 0 and its density equals its
            // hazard, 0.02.
            const double s = sp(*curve, d);
            EXPECT_DOUBLE_EQ(curve->default_probability(d).value().value(), 1.0 - s);
            EXPECT_DOUBLE_EQ(curve->default_density(d).value().value(), hz(*curve, d) * s);
        }
    }
}

TEST(ShockedSurvivalCurve, ShiftOverFlatCurveIsTheShiftedFlatCurve) {
    const auto shocked =
        ShockedSurvivalCurve::create(FlatHazardCurve::create(kRef, 0.02).value().clone_box(), 0.001, "hz+10bp")
            .value();
    // The shift adds to the hazard, 0.02 + 0.001, so survival is the base survival times
    // exp(-0.001 * tau).
    const FlatHazardCurve expected = FlatHazardCurve::create(kRef, 0.021).value();
    for (Date d : {kRef, ymd(2025, 5, 5), ymd(2034, 1, 1)}) {
        EXPECT_NEAR(sp(shocked, d), sp(expected, d), 1e-15);
        EXPECT_NEAR(hz(shocked, d), 0.021, 1e-16);
    }
    EXPECT_TRUE(shocked.nodes().empty());
    EXPECT_EQ(shocked.reference_date(), kRef);
    // The base curve's error comes through unchanged, so the text names the wrapped curve's type,
    // not the shocked one's.
    EXPECT_EQ(shocked.survival_probability(ymd(2024, 1, 1)).error().display(),
              "FlatHazardCurve::survival_probability: date 2024-01-01 is before reference date 2024-01-15");
    EXPECT_EQ(ShockedSurvivalCurve::create(two_pillar_curve().clone_box(), kNaN, "x").error().kind,
              Kind::NonFiniteHazard);
}

TEST(ShockedSurvivalCurve, ShockRowIsMinusTimeTimesSurvivalAndBaseRowsPassThrough) {
    auto shocked = ShockedSurvivalCurve::create(two_pillar_curve().clone_box(), 0.002, "credit shock").value();
    EXPECT_FALSE(shocked.scenario_shock_contributions(Tape{}).has_value());
    EXPECT_FALSE(shocked.risk_contributions(Tape{}).has_value());
    const Date d = ymd(2026, 7, 1);
    with_recording_tape([&](Tape& tape) {
        const std::vector<ActiveReal> registered = shocked.register_pillars_as_inputs();
        ASSERT_EQ(registered.size(), 3u);  // the shift, then two pillars
        EXPECT_EQ(registered[0].slot(), shocked.shift().slot());
        ActiveReal s = shocked.survival_probability(d).value();
        seed_and_sweep(tape, s);
        const auto shock = shocked.scenario_shock_contributions(tape).value();
        ASSERT_EQ(shock.size(), 1u);
        EXPECT_EQ(shock[0].label, "credit shock");
        // Survival is the base survival times exp(-shift * tau), so its derivative in the shift is
        // -tau * S. Here tau is 898 / 365, about 2.460, and S about 0.932, which gives about
        // -2.293.
        EXPECT_NEAR(shock[0].value, -tau(d) * s.value(), 1e-15);
        EXPECT_EQ(shocked.risk_contributions(tape).value().size(), 2u);
    }).value();
}

// A curve registered again in a later recording must not keep a slot of the
// earlier one: there the old slot names an unrelated statement.
TEST(ShockedSurvivalCurve, EveryRecordingGivesTheShiftAFreshSlot) {
    auto shocked = ShockedSurvivalCurve::create(FlatHazardCurve::create(kRef, 0.02).value().clone_box(), 0.001, "s")
                       .value();
    const Date d = ymd(2027, 1, 15);
    with_recording_tape([&](Tape&) { shocked.register_pillars_as_inputs(); }).value();
    // The slot number stays on the curve after its recording ends, which is why the next recording
    // has to replace it.
    const std::uint32_t first_slot = shocked.shift().slot();
    with_recording_tape([&](Tape& tape) {
        // Inputs registered ahead of the curve move its slots.
        ActiveReal unrelated = ActiveReal::input(5.0);
        shocked.register_pillars_as_inputs();
        EXPECT_NE(shocked.shift().slot(), first_slot);
        // Multiplying by zero brings the unrelated input into the recorded value without changing
        // it. Its adjoint is 0, so a shift that read that slot by mistake would report 0 instead
        // of about -2.819.
        ActiveReal value = shocked.survival_probability(d).value() + unrelated * ActiveReal(0.0);
        seed_and_sweep(tape, value);
        EXPECT_NEAR(shocked.scenario_shock_contributions(tape).value()[0].value, -tau(d) * std::exp(-0.021 * tau(d)),
                    1e-15);
    }).value();
    // A copy starts without a slot on its shift.
    auto copy = shocked.clone_box();
    EXPECT_FALSE(copy->scenario_shock_contributions(Tape{}).has_value());
}

}  // namespace
}  // namespace zadezozad::curves
