/*
 * Tests a survival curve built from hazard rates that are constant between pillar dates. Expected
 * values come from independent sums of hazard times year fraction, from finite differences, and,
 * for concurrent reads, from a second curve with the same inputs. The curve caches its cumulative
 * hazards on first need, so several tests check when that cache fills and when it must be rebuilt.
 * Sensitivities need a fixed order of calls: open a recording tape, register the pillars,
 * evaluate, sweep, and only then read the risk rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/credit/isda_survival_curve.hpp"

namespace zadezozad::curves {
namespace {

using time::DayCountFraction;
using Kind = CreditCurveError::Kind;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 3, 20);
const Date kY1 = ymd(2025, 3, 20);
const Date kY2 = ymd(2026, 3, 20);

double sp(const IsdaSurvivalCurve& c, Date d) { return c.survival_probability(d).value().value(); }
double hz(const IsdaSurvivalCurve& c, Date d) { return c.hazard_rate(d).value().value(); }

// Looks for the text Some in the debug output, so it detects a filled cache without asking for a
// survival probability, which could fill the cache itself. It depends on the wording of that
// output.
bool cache_filled(const IsdaSurvivalCurve& c) { return c.cum_hazard().debug().find("Some") != std::string::npos; }

// The cumulative hazard to d as a plain sum over the segments the date covers.
double direct_cumulative_hazard(Date ref, const std::vector<double>& hazards, const std::vector<Date>& pillars,
                                DayCountFraction dc, Date d) {
    double total = 0.0;
    Date start = ref;
    // Stops once start reaches d, so a query on the reference date sums nothing and gives survival
    // 1. The last hazard has no end date and runs on to d: with hazards 0.01 and 0.02 and pillars
    // 365 and 730 days out, a date 1095 days out gives 0.01 * 1 + 0.02 * 2 = 0.05 under
    // Act365Fixed.
    for (std::size_t i = 0; i < pillars.size() && start < d; ++i) {
        const bool last = i + 1 == pillars.size();
        const Date end = last || d < pillars[i] ? d : pillars[i];
        total += hazards[i] * dc.year_fraction(start, end);
        start = end;
    }
    return total;
}

TEST(IsdaSurvivalCurve, IntegratesPiecewiseFlatHazards) {
    const IsdaSurvivalCurve curve = IsdaSurvivalCurve::create(kRef, std::vector<double>{0.01, 0.02}, {kY1, kY2}).value();
    const auto yf = [](Date a, Date b) { return DayCountFraction(DayCountFraction::Act365Fixed).year_fraction(a, b); };
    const Date m18 = ymd(2025, 9, 20);
    const Date y3 = ymd(2027, 3, 20);
    EXPECT_NEAR(sp(curve, kY1), std::exp(-0.01 * yf(kRef, kY1)), 1e-16);
    EXPECT_NEAR(sp(curve, m18), std::exp(-(0.01 * yf(kRef, kY1) + 0.02 * yf(kY1, m18))), 1e-16);
    EXPECT_NEAR(sp(curve, y3), std::exp(-(0.01 * yf(kRef, kY1) + 0.02 * yf(kY1, y3))), 1e-16);

    // A pillar date belongs to the segment that ends on it, so kY1 still has 0.01 and the next day
    // has 0.02. The reference date takes the first hazard, and dates past the last pillar keep the
    // last one.
    EXPECT_EQ(hz(curve, kY1), 0.01);
    EXPECT_EQ(hz(curve, kY1.add_days(1).value()), 0.02);
    EXPECT_EQ(hz(curve, kRef), 0.01);
    EXPECT_EQ(hz(curve, ymd(2034, 3, 20)), 0.02);

    const auto nodes = curve.nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1], std::make_pair(kY2, 0.02));
}

TEST(IsdaSurvivalCurve, AgreesWithADirectSumUnderEveryDayCount) {
    const std::vector<Date> pillars{ymd(2024, 6, 20), ymd(2024, 12, 20), ymd(2026, 6, 22), ymd(2029, 6, 20)};
    const std::vector<double> hazards{0.004, 0.011, 0.017, 0.023};
    for (std::size_t k = 0; k < DayCountFraction::kCount; ++k) {
        const DayCountFraction dc(static_cast<DayCountFraction::Kind>(k));
        const IsdaSurvivalCurve curve = IsdaSurvivalCurve::create(kRef, hazards, pillars, dc).value();
        for (Date d = kRef; d < ymd(2031, 1, 1); d = d.add_days(37).value()) {
            const double expected = std::exp(-direct_cumulative_hazard(kRef, hazards, pillars, dc, d));
            EXPECT_NEAR(sp(curve, d), expected, 1e-15) << dc.code() << " " << d.to_string();
        }
        // The 37-day steps above can pass over the pillars, so those are queried on their own.
        for (Date d : pillars) {
            EXPECT_NEAR(sp(curve, d), std::exp(-direct_cumulative_hazard(kRef, hazards, pillars, dc, d)), 1e-15);
        }
    }
}

// Inside a segment the log survival falls at the segment's hazard, so the
// one-day finite difference gives hazard_rate of the day's end.
TEST(IsdaSurvivalCurve, HazardIsTheSlopeOfTheLogSurvival) {
    const IsdaSurvivalCurve curve =
        IsdaSurvivalCurve::create(kRef, std::vector<double>{0.013, 0.021, 0.017}, {kY1, kY2, ymd(2028, 3, 20)}).value();
    for (Date d : {kRef, ymd(2024, 9, 1), kY1, ymd(2027, 2, 2), ymd(2031, 5, 5)}) {
        const Date next = d.add_days(1).value();
        // For kY1 the day lies wholly in the second segment, so the slope is 0.021 and matches the
        // hazard of the next day, while hazard_rate(kY1) is still 0.013. Comparing with
        // hazard_rate(d) would fail there.
        const double fd = (std::log(sp(curve, d)) - std::log(sp(curve, next))) / (1.0 / 365.0);
        EXPECT_NEAR(hz(curve, next), fd, 1e-10) << d.to_string();
    }
}

TEST(IsdaSurvivalCurve, RefusesMalformedInputs) {
    struct Case {
        std::vector<double> hazards;
        std::vector<Date> pillars;
        Kind kind;
        std::string text;
    };
    // A pillar on the reference date is refused with the same kind as an earlier one, as its
    // segment would have no length, and repeated dates count as not ascending.
    const std::vector<Case> cases{
        {{}, {}, Kind::NoPillars, "credit curve has no pillars"},
        {{0.01}, {kY1, kY2}, Kind::LengthMismatch, "hazard-rate and pillar-date vectors must have equal length"},
        {{0.01}, {kRef}, Kind::PrecedesReference, "a pillar date precedes the reference date"},
        {{0.01}, {ymd(2023, 1, 1)}, Kind::PrecedesReference, "a pillar date precedes the reference date"},
        {{0.01, 0.02}, {kY2, kY1}, Kind::NotAscending, "pillar dates must be strictly ascending"},
        {{0.01, 0.02}, {kY1, kY1}, Kind::NotAscending, "pillar dates must be strictly ascending"},
        {{0.01, std::numeric_limits<double>::quiet_NaN()}, {kY1, kY2}, Kind::NonFiniteHazard,
         "hazard rates must be finite"},
        {{std::numeric_limits<double>::infinity()}, {kY1}, Kind::NonFiniteHazard, "hazard rates must be finite"},
    };
    for (const Case& c : cases) {
        auto curve = IsdaSurvivalCurve::create(kRef, c.hazards, c.pillars);
        ASSERT_FALSE(curve) << c.text;
        EXPECT_EQ(curve.error().kind, c.kind);
        EXPECT_EQ(curve.error().display(), c.text);
    }
    const IsdaSurvivalCurve curve = IsdaSurvivalCurve::create(kRef, std::vector<double>{0.01}, {kY1}).value();
    EXPECT_EQ(curve.survival_probability(ymd(2024, 3, 19)).error().display(),
              "IsdaSurvivalCurve::survival_probability: date 2024-03-19 is before reference date 2024-03-20");
    EXPECT_EQ(curve.hazard_rate(ymd(2024, 3, 19)).error().display(),
              "IsdaSurvivalCurve::hazard_rate: date 2024-03-19 is before reference date 2024-03-20");
}

TEST(IsdaSurvivalCurve, CacheFillsOnceAndFollowsRegistration) {
    IsdaSurvivalCurve curve = IsdaSurvivalCurve::create(kRef, std::vector<double>{0.01, 0.02}, {kY1, kY2}).value();
    // Survival on the reference date is exactly 1 and leaves the cache empty, so a later date is
    // needed to trigger the fill.
    EXPECT_EQ(sp(curve, kRef), 1.0);
    EXPECT_FALSE(cache_filled(curve));
    const double before = sp(curve, ymd(2025, 9, 20));
    EXPECT_TRUE(cache_filled(curve));
    EXPECT_EQ(curve.cum_hazard().generation(), 0u);

    // A copy made after the fill serves the same cumulative hazards.
    const IsdaSurvivalCurve copy = curve;
    EXPECT_TRUE(cache_filled(copy));

    with_recording_tape([&](Tape& tape) {
        // Registration gives the hazards tape slots and raises the generation from 0 to 1. Sums
        // cached before that carry no link to the new slots, so serving them would return the
        // right value with no sensitivity to the hazards.
        curve.register_pillars_as_inputs();
        EXPECT_EQ(curve.cum_hazard().generation(), 1u);
        ActiveReal s = curve.survival_probability(ymd(2025, 9, 20)).value();
        // Recomputed from the new slots although the values did not change.
        EXPECT_TRUE(s.has_slot());
        EXPECT_EQ(s.value(), before);
        // The sweep must come before the risk read, as it carries the derivative of s back to the
        // inputs. The second hazard acts from kY1 to the queried date, so its row cannot be zero.
        seed_and_sweep(tape, s);
        EXPECT_NE(curve.risk_contributions(tape).value()[1].value, 0.0);
    }).value();
    EXPECT_EQ(copy.cum_hazard().generation(), 0u);
    EXPECT_FALSE(copy.survival_probability(ymd(2025, 9, 20)).value().has_slot());
    EXPECT_FALSE(copy.risk_contributions(Tape{}).has_value());
}

// Readers that miss the cache at the same time each fill it; every one of them
// must still get the same answers as a lone reader.
TEST(IsdaSurvivalCurve, ConcurrentReadersOfAFreshCurveAgree) {
    const std::vector<Date> pillars{ymd(2024, 6, 20), ymd(2025, 6, 20), ymd(2027, 6, 21)};
    const std::vector<double> hazards{0.006, 0.012, 0.018};
    // A separate curve supplies the expected values, because reading them from the shared one
    // would fill its cache before the threads start.
    const IsdaSurvivalCurve reference = IsdaSurvivalCurve::create(kRef, hazards, pillars).value();
    std::vector<double> expected;
    for (Date d = kRef; d < ymd(2030, 1, 1); d = d.add_days(11).value()) expected.push_back(sp(reference, d));

    const IsdaSurvivalCurve shared = IsdaSurvivalCurve::create(kRef, hazards, pillars).value();
    // Each thread counts in its own element, so the counters need no lock, and they are read only
    // after the join. The parentheses matter: braces would make a vector of the two elements 8 and
    // 0.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            std::size_t i = 0;
            for (Date d = kRef; d < ymd(2030, 1, 1); d = d.add_days(11).value(), ++i) {
                if (sp(shared, d) != expected[i]) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : mismatches) EXPECT_EQ(count, 0);
}

TEST(IsdaSurvivalCurve, RiskRowsMatchFiniteDifferencesOfEachHazard) {
    const std::vector<Date> pillars{ymd(2024, 6, 20), ymd(2025, 6, 20), ymd(2027, 6, 21), ymd(2029, 6, 20)};
    const std::vector<double> hazards{0.006, 0.012, 0.018, 0.015};
    // Returns an ActiveReal so the same code serves the recorded run and the bumped runs. The
    // quarterly dates reach beyond the last pillar, so extrapolation with the last hazard is part
    // of the sensitivity.
    const auto functional = [](const IsdaSurvivalCurve& curve) {
        ActiveReal total(0.0);
        for (Date d = kRef; d < ymd(2031, 1, 1); d = d.add_months(3).value()) {
            total = total + curve.survival_probability(d).value() + curve.default_density(d).value() * ActiveReal(0.4);
        }
        return total;
    };
    const IsdaSurvivalCurve base = IsdaSurvivalCurve::create(kRef, hazards, pillars).value();
    const std::vector<PillarRiskRow> rows = with_recording_tape([&](Tape& tape) {
                                                auto copy = base.clone_box();
                                                copy->register_pillars_as_inputs();
                                                ActiveReal value =
                                                    functional(static_cast<const IsdaSurvivalCurve&>(*copy));
                                                seed_and_sweep(tape, value);
                                                return copy->risk_contributions(tape).value();
                                            }).value();
    ASSERT_EQ(rows.size(), hazards.size());
    for (std::size_t i = 0; i < hazards.size(); ++i) {
        auto bumped = [&](double eps) {
            auto moved = hazards;
            moved[i] += eps;
            return functional(IsdaSurvivalCurve::create(kRef, moved, pillars).value()).value();
        };
        const double eps = 1e-6;
        // Central difference in the hazard itself, so a row is a derivative per unit of hazard,
        // not per basis point. The first hazard, 0.006, is moved to 0.006001 and 0.005999.
        const double fd = (bumped(eps) - bumped(-eps)) / (2 * eps);
        EXPECT_EQ(rows[i].index, i);
        EXPECT_EQ(rows[i].date, pillars[i]);
        EXPECT_NEAR(rows[i].value, fd, 1e-7 * std::fabs(fd)) << i;
    }
}

}  // namespace
}  // namespace zadezozad::curves
