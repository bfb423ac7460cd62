#include "models/hull_white_lattice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curves/piecewise_discount_curve.hpp"
#include "models/hull_white.hpp"

namespace zadezozad::models {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 1, 15);

Date after(int days) { return kRef.add_days(days).value(); }

const curves::PiecewiseDiscountCurve& sloped_curve() {
    static const std::vector<std::pair<Date, double>> pillars{{ymd(2024, 7, 15), 0.031},
                                                              {ymd(2025, 1, 15), 0.033},
                                                              {ymd(2027, 1, 15), 0.036},
                                                              {ymd(2031, 1, 15), 0.038},
                                                              {ymd(2036, 1, 15), 0.039}};
    static const auto curve =
        curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, curves::Interpolation::LogLinear).value();
    return curve;
}

TimeGrid grid(Date horizon, std::uint32_t steps, std::vector<Date> mandatory = {}) {
    return TimeGrid::build_with_mandatory(kRef, horizon, steps, mandatory).value();
}

// One unit paid at a level: what every fitted lattice must discount exactly.
struct UnitFlow {
    std::size_t level;
    std::size_t last_step() const { return level; }
    void adjust_values(std::size_t i, const HullWhiteLattice&, std::span<ActiveReal> values) {
        if (i != level) return;
        for (auto& v : values) v = ActiveReal(1.0);
    }
};

TEST(TimeGrid, MandatoryDatesAreExactLevelsWithEqualStepsBetween) {
    // 219 days at 50 a year is 30 steps; the next 183 days are ⌈25.07⌉ = 26;
    // dates on or before the valuation date or beyond the horizon are ignored.
    const Date first = after(219);
    const Date horizon = after(219 + 183);
    const TimeGrid g = grid(horizon, 50, {kRef, after(-5), first, first, after(1000)});
    ASSERT_EQ(g.size(), 1u + 30 + 26);
    EXPECT_EQ(g.dates()[30], first);
    EXPECT_EQ(g.times()[30], 219.0 / 365.0);
    EXPECT_EQ(g.dates().back(), horizon);
    EXPECT_EQ(g.times().back(), 402.0 / 365.0);
    EXPECT_NEAR(g.times()[1], 219.0 / 365.0 / 30.0, 1e-16);
    for (std::size_t i = 1; i < g.size(); ++i) EXPECT_LT(g.times()[i - 1], g.times()[i]);

    // Two mandatory dates a day apart take no intermediate level; a mandatory
    // date equal to the horizon gives one level.
    const TimeGrid close = grid(after(11), 50, {after(10), after(11)});
    ASSERT_EQ(close.size(), 4u);  // two steps to day 10, one to day 11
    EXPECT_EQ(close.dates()[2], after(10));
}

TEST(TimeGrid, StepOfFindsExactDatesThenTheNearestLevel) {
    const TimeGrid g = grid(after(10), 73);  // steps of exactly 5 days
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g.step_of(after(5)), 1u);
    EXPECT_EQ(g.step_of(after(7)), 1u);
    EXPECT_EQ(g.step_of(after(8)), 2u);
    // Uneven grid: level times 0, 1/365·(10/3)… a date halfway goes to the earlier level.
    const TimeGrid two = grid(after(2), 183);  // levels at days 0, 1, 2
    EXPECT_EQ(two.step_of(after(1)), 1u);
    const TimeGrid wide = grid(after(20), 1, {after(10)});  // levels 0, 10, 20
    EXPECT_EQ(wide.step_of(after(5)), 0u);
    EXPECT_EQ(wide.step_of(after(15)), 1u);
    EXPECT_EQ(wide.step_of(after(-1)), std::nullopt);
    EXPECT_EQ(wide.step_of(after(21)), std::nullopt);
}

TEST(TimeGrid, StepOfADateSharedByLevelsIsTheLevelOfItsOwnTime) {
    // At ten steps a day the levels in the half day before day 5 are dated
    // day 5 too; the mandatory level is the one at its exact time.
    const TimeGrid g = grid(after(10), 3650, {after(5)});
    ASSERT_EQ(g.dates()[46], after(5));
    EXPECT_EQ(g.step_of(after(5)), 50u);
    EXPECT_EQ(g.times()[50], 5.0 / 365.0);
    EXPECT_EQ(g.step_of(after(10)), g.size() - 1);
}

TEST(TimeGrid, TheSpansToTheFirstExerciseTakeAtLeastTheLeadingLevels) {
    const auto leading = [](Date horizon, std::uint32_t steps, std::vector<Date> mandatory, Date first) {
        return TimeGrid::build_with_leading_levels(kRef, horizon, steps, mandatory, first, kLevelsToFirstExercise)
            .value();
    };
    // A day at 50 a year is one step: it takes 50 (⌈50·365/1⌉ a year), and the
    // year after it keeps 50 a year.
    const TimeGrid day = leading(after(366), 50, {after(1)}, after(1));
    EXPECT_EQ(day.step_of(after(1)), 50u);
    EXPECT_EQ(day.size(), 1u + 50 + 50);
    EXPECT_EQ(day.times()[50], 1.0 / 365.0);
    EXPECT_NEAR(day.times()[1], 1.0 / 365.0 / 50.0, 1e-18);
    // Half a year at 50 is 25 steps: at ⌈50·365/182⌉ = 101 a year it takes
    // 51, and the next half year keeps its 26.
    const TimeGrid half = leading(after(365), 50, {after(182)}, after(182));
    EXPECT_EQ(half.step_of(after(182)), 51u);
    EXPECT_EQ(half.size(), 1u + 51 + 26);

    // The spans before the first exercise count together: three coupons of
    // 100 days are 3 × 14 steps at 50 a year, refined to 3 × 17 at
    // ⌈50·365/300⌉ = 61 a year; at 60 a year they give 3 × 17 already and the
    // grid is the plain one.
    const std::vector<Date> coupons{after(100), after(200), after(300), after(400)};
    const TimeGrid refined = leading(after(400), 50, coupons, after(300));
    EXPECT_EQ(refined.step_of(after(300)), 51u);
    EXPECT_EQ(refined.size(), 1u + 51 + 14);
    for (const auto& [steps, first] : std::vector<std::pair<std::uint32_t, Date>>{
             {60, after(300)},   // enough levels already
             {50, after(1000)},  // the first exercise is the horizon at most: 56 levels
             {50, kRef},         // nothing ahead to refine
             {50, after(-3)}}) {
        const TimeGrid kept = leading(after(400), steps, coupons, first);
        const TimeGrid plain = grid(after(400), steps, coupons);
        EXPECT_EQ(kept.dates(), plain.dates()) << steps;
        EXPECT_EQ(kept.times(), plain.times()) << steps;
    }
    // The booked resolution stays the grid's, and zero steps is still refused.
    EXPECT_EQ(refined.steps_per_year(), 50u);
    EXPECT_EQ(TimeGrid::build_with_leading_levels(kRef, after(10), 0, {}, after(5), 50).error().kind,
              LatticeError::Kind::ZeroSteps);
}

TEST(TimeGrid, RefusesZeroStepsAndAHorizonNotAfterValuation) {
    EXPECT_EQ(TimeGrid::build_with_mandatory(kRef, after(365), 0, {}).error().display(),
              "steps_per_year must be at least 1, got 0");
    EXPECT_EQ(TimeGrid::build_with_mandatory(kRef, kRef, 50, {}).error().display(),
              "lattice horizon 2024-01-15 is not after the valuation date 2024-01-15");
    const auto huge = TimeGrid::build_with_mandatory(kRef, after(3650), 4'000'000'000u, {});
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().kind, LatticeError::Kind::TooManyNodes);
}

TEST(HullWhiteLattice, AUnitFlowRollsBackToItsDiscountFactor) {
    const auto& curve = sloped_curve();
    for (double a : {0.03, 0.1, 1e-11, 0.0}) {
        const auto lattice =
            HullWhiteLattice::build(grid(after(3653), 25, {after(400), after(1000)}), curve, a, 0.01).value();
        for (std::size_t level : {std::size_t{1}, std::size_t{17}, lattice.size() / 2, lattice.size() - 1}) {
            UnitFlow flow{level};
            const Date d = lattice.grid().dates()[level];
            EXPECT_NEAR(lattice.rollback(flow, 0.0).value(), curve.discount(d).value(), 1e-14)
                << "a " << a << " level " << level;
            // A spread discounts every step on top of the node rate.
            UnitFlow again{level};
            const double t = lattice.grid().times()[level];
            EXPECT_NEAR(lattice.rollback(again, 0.002).value(), curve.discount(d).value() * std::exp(-0.002 * t),
                        2e-6 * t)
                << "a " << a << " level " << level;
        }
        EXPECT_EQ(lattice.jmax()[1], 1u);  // level 1 always has three nodes
    }
}

TEST(HullWhiteLattice, WithoutVolatilityTheTreeIsOneDeterministicPath) {
    const auto& curve = sloped_curve();
    const auto lattice = HullWhiteLattice::build(grid(after(730), 12), curve, 0.03, 0.0).value();
    for (std::size_t i = 0; i < lattice.size(); ++i) EXPECT_EQ(lattice.width(i), 1u);
    for (std::size_t i = 0; i + 1 < lattice.size(); ++i) EXPECT_EQ(lattice.branch(i, 0).mid, 1.0);
    UnitFlow flow{lattice.size() - 1};
    EXPECT_NEAR(lattice.rollback(flow, 0.0).value(), curve.discount(after(730)).value(), 1e-15);
}

TEST(HullWhiteLattice, LastLevelDriftIsTheForwardPlusTheConvexityTerm) {
    const auto& curve = sloped_curve();
    const double sigma = 0.01;
    for (double a : {0.03, 0.0}) {
        const auto lattice = HullWhiteLattice::build(grid(after(1826), 10), curve, a, sigma).value();
        const double t = 1826.0 / 365.0;
        const double phi = a == 0.0 ? 0.5 * sigma * sigma * t * t
                                    : sigma * sigma * std::pow(1.0 - std::exp(-a * t), 2.0) / (2.0 * a * a);
        const double f = inst_fwd(curve, after(1826)).value().value();
        EXPECT_NEAR(lattice.alpha().back().value(), f + phi, 1e-15);
        EXPECT_NEAR(lattice.node_rate(lattice.size() - 1, 2).value(), f + phi + 2.0 * lattice.dx().back(), 1e-15);
    }
}

TEST(HullWhiteLattice, RefusesTreesBeyondTheNodeLimitNamingTheirSize) {
    // Without mean reversion the width grows a node per level: 40 years at
    // 365 steps a year is about 2·10^8 nodes.
    const auto refused = HullWhiteLattice::build(grid(after(14610), 365), sloped_curve(), 0.0, 0.01);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, LatticeError::Kind::TooManyNodes);
    EXPECT_EQ(refused.error().display().substr(0, 57),
              "a Hull-White lattice at 365 steps a year to 2064-01-15 ne");
    EXPECT_GT(refused.error().count, std::uint64_t{200'000'000});
    EXPECT_EQ(HullWhiteLattice::build(grid(after(365), 1), sloped_curve(), std::nan(""), 0.01).error().display(),
              "Hull-White a NaN is not finite");
    EXPECT_EQ(HullWhiteLattice::build(grid(after(365), 1), sloped_curve(), 0.03, 1e200).error().display(),
              "Hull-White step variance inf is not finite");
}

TEST(HullWhiteLattice, RollbackRecordsTheCurveSensitivityOfTheFit) {
    // An option exercisable at two levels into a payoff of the node rate,
    // struck so that about half the nodes exercise: recorded pillar
    // sensitivities against central bumps with the lattice refitted.
    struct Call {
        std::size_t expiry;
        std::size_t last_step() const { return expiry; }
        void adjust_values(std::size_t i, const HullWhiteLattice& l, std::span<ActiveReal> values) {
            if (i != expiry && i != expiry / 2) return;
            const auto half = static_cast<std::int64_t>(l.jmax()[i]);
            for (std::int64_t j = -half; j <= half; ++j) {
                const ActiveReal r = l.node_rate(i, j);
                auto& v = values[static_cast<std::size_t>(j + half)];
                v = max(v, exp(-0.5 * r) - 0.983);
            }
        }
    };
    const std::vector<std::pair<Date, double>> pillars{
        {ymd(2025, 1, 15), 0.033}, {ymd(2027, 1, 15), 0.036}, {ymd(2031, 1, 15), 0.038}};
    const auto value_on = [&](const std::vector<std::pair<Date, double>>& p) {
        const auto curve = curves::PiecewiseDiscountCurve::from_zero_rates(kRef, p, curves::Interpolation::LogLinear);
        const auto lattice = HullWhiteLattice::build(grid(after(1826), 20), *curve, 0.05, 0.012).value();
        Call call{lattice.size() - 1};
        return lattice.rollback(call, 0.0).value();
    };
    std::vector<double> recorded(pillars.size());
    ASSERT_TRUE(with_recording_tape([&](Tape& tape) {
                    auto curve =
                        curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, curves::Interpolation::LogLinear)
                            .value();
                    const auto inputs = curve.register_pillars_as_inputs();
                    const auto lattice = HullWhiteLattice::build(grid(after(1826), 20), curve, 0.05, 0.012).value();
                    Call call{lattice.size() - 1};
                    ActiveReal v = lattice.rollback(call, 0.0);
                    seed_and_sweep(tape, v);
                    // Inputs are log discount factors, −z·τ: chain to the zero rates.
                    for (std::size_t k = 0; k < inputs.size(); ++k) {
                        const double tau = static_cast<double>(pillars[k].first - kRef) / 365.0;
                        recorded[k] = -tau * tape.adjoint(inputs[k].slot());
                    }
                }).has_value());
    for (std::size_t k = 0; k < pillars.size(); ++k) {
        auto up = pillars;
        auto down = pillars;
        up[k].second += 1e-6;
        down[k].second -= 1e-6;
        const double bumped = (value_on(up) - value_on(down)) / 2e-6;
        EXPECT_NEAR(recorded[k], bumped, 1e-6 * std::fabs(bumped) + 1e-10) << "pillar " << k;
        EXPECT_GT(std::fabs(bumped), 1e-4) << "pillar " << k;
    }
}

}  // namespace
}  // namespace zadezozad::models
