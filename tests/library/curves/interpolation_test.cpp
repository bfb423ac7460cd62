/*
 * Checks the interpolation schemes on small grids of times and ordinates, where the right answer
 * can be worked out by hand or by finite differences. An ordinate acts as the log of a discount
 * factor, so -0.02 at time 1 stands for a 2% zero rate. Plain-number checks build the spline
 * moments for a grid and evaluate a scheme with them; recorded checks run the same schemes on
 * active numbers inside a tape recording and read slot counts and adjoints. A recording has a
 * fixed order: create the inputs, interpolate, seed and sweep, read the adjoints, and zero them
 * before another sweep.
 */
#include "curves/interpolation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "../designed_text.hpp"

namespace zadezozad::curves {
namespace {

// The tests that loop over the schemes take them from this list, so a scheme left out of it is
// skipped by them without any failure.
constexpr Interpolation kAll[] = {
    Interpolation::LogLinear,    Interpolation::BackwardFlat,     Interpolation::ForwardFlat,
    Interpolation::LinearZero,   Interpolation::LogCubic,         Interpolation::NaturalCubic,
    Interpolation::LogHermite,   Interpolation::Hermite,          Interpolation::LogCubicFlatLong,
    Interpolation::CubicFlatLong, Interpolation::ConvexMonotone,
};

// Builds fresh moments for each call and keeps them alive in the local while the raw pointer is in
// use. For a scheme without a spline, such as LogLinear, the pointer is null and is passed on as
// it is.
double value_at(Interpolation scheme, const std::vector<double>& taus, const std::vector<double>& ys, double t) {
    const auto moments = CubicMoments::for_kind(scheme, taus);
    return interpolate_value(scheme, moments.get(), taus, ys, t);
}

TEST(CurvesInterpolation, BracketIsTheSegmentBeforeTheFirstGridPointAfterT) {
    // Grids of every length up to 40, one with a repeated point, probed on,
    // between and beside their points.
    std::vector<std::vector<double>> grids;
    // The points are 0, 0.35, 1.2, 2.55 and so on, with steadily wider gaps, so a search that
    // relied on even spacing would land in the wrong segment.
    for (std::size_t n = 2; n <= 40; ++n) {
        std::vector<double> g;
        for (std::size_t k = 0; k < n; ++k) g.push_back(0.25 * static_cast<double>(k * k) + 0.1 * static_cast<double>(k));
        grids.push_back(g);
    }
    // At t = 2 the first greater point is 3.0 at index 4, so the bracket must be 3. The zero-width
    // segment from index 2 to 3 is passed over, which keeps a later division by the segment length
    // away from zero.
    grids.push_back({0.0, 1.0, 2.0, 2.0, 3.0});
    for (const auto& g : grids) {
        // Starting just after the first point and stopping before the last means upper_bound finds
        // neither the beginning nor the end, so j - 1 is a real segment index.
        for (double t = g.front() + 0.05; t < g.back(); t += 0.05) {
            const std::size_t j = static_cast<std::size_t>(std::upper_bound(g.begin(), g.end(), t) - g.begin());
            EXPECT_EQ(interp::bracket(g, t).index, j - 1) << g.size() << " points, t = " << t;
        }
        // Interior points only: the last point has no greater point after it, so the rule checked
        // here cannot hold there. A query exactly on a point belongs to the segment that starts at
        // it.
        for (std::size_t k = 1; k + 1 < g.size(); ++k) {
            const auto on = interp::bracket(g, g[k]);
            EXPECT_GT(g[on.index + 1], g[k]);
            EXPECT_EQ(g[on.index], g[k]) << g.size() << " points, on point " << k;
        }
    }
}

TEST(CurvesInterpolation, ParsesNamesAndAliases) {
    struct Case {
        const char* text;
        Interpolation expected;
    };
    // Case, hyphens and underscores make no difference. A bare "cubic" or "parabolic" selects the
    // zero-rate variant, while the "log-" prefix selects the one that works on the log ordinates.
    for (const Case& c : {Case{"Log-Linear", Interpolation::LogLinear}, Case{"log_linear", Interpolation::LogLinear},
                          Case{"LOGLINEAR", Interpolation::LogLinear}, Case{"cubic", Interpolation::NaturalCubic},
                          Case{"monotoneconvex", Interpolation::ConvexMonotone},
                          Case{"parabolic", Interpolation::Hermite}, Case{"log-parabolic", Interpolation::LogHermite},
                          Case{"Cubic_Flat_Long", Interpolation::CubicFlatLong}}) {
        auto parsed = parse_interpolation(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
    // An inner space is not dropped like a hyphen or underscore, so this name stays unknown, and
    // the message quotes the text as it was given.
    auto blank = parse_interpolation("log linear");
    ASSERT_FALSE(blank.has_value());
    EXPECT_TRUE(testing_support::shows_designed_text(blank.error().display(), "unknown interpolator: log linear"));

    // The extrapolation parser does accept surrounding blanks and a stray hyphen. A valid
    // interpolator name such as "cubic" is still refused here, with the accepted names listed.
    EXPECT_EQ(parse_extrapolation(" con-tinue ").value(), Extrapolation::Continue);
    EXPECT_EQ(parse_extrapolation("cubic").error().display(),
              "unknown extrapolation \"cubic\"; expected one of: Flat, Continue");
}

TEST(CurvesInterpolation, ThreePointExamples) {
    // The zero rates behind these ordinates are 2% at time 1 and 0.05 / 2 = 2.5% at time 2.
    const std::vector<double> taus{0.0, 1.0, 2.0};
    const std::vector<double> ys{0.0, -0.02, -0.05};
    struct Case {
        Interpolation scheme;
        double t;
        double expected;
    };
    // On the grid point t = 1 the bracket is the segment from 1 to 2, so ForwardFlat gives its
    // left ordinate and BackwardFlat its right one. LinearZero at 1.5 averages the rates to 2.25%
    // and gives -0.03375; at 0.5 it holds the 2% of the first pillar and gives -0.01. Past the
    // end, at t = 3, LogLinear holds the last ordinate, while LinearZero holds the last rate: -3 *
    // 0.025 = -0.075.
    for (const Case& c : {Case{Interpolation::LogLinear, 1.5, -0.035}, Case{Interpolation::ForwardFlat, 1.0, -0.02},
                          Case{Interpolation::BackwardFlat, 1.0, -0.05},
                          Case{Interpolation::LinearZero, 1.5, -1.5 * (0.5 * 0.02 + 0.5 * 0.025)},
                          Case{Interpolation::LinearZero, 0.5, -0.01}, Case{Interpolation::LogLinear, 3.0, -0.05},
                          Case{Interpolation::LinearZero, 3.0, -0.075}}) {
        EXPECT_NEAR(value_at(c.scheme, taus, ys, c.t), c.expected, 1e-15) << debug_name(c.scheme) << " at " << c.t;
    }
    // LogCubic on three evenly spaced points is the natural spline through them.
    const double m1 = 3.0 * (ys[2] - 2.0 * ys[1] + ys[0]) / 2.0;
    EXPECT_NEAR(value_at(Interpolation::LogCubic, taus, ys, 0.5), 0.5 * (ys[0] + ys[1]) - 0.0625 * m1, 1e-16);
}

TEST(CurvesInterpolation, EverySchemeReproducesItsGridPoints) {
    const std::vector<double> taus{0.0, 0.25, 0.9, 2.0, 3.5, 7.0, 10.0};
    std::vector<double> ys{0.0};
    const double zeros[] = {0.031, 0.029, 0.034, 0.036, 0.041, 0.039};
    // The zero rates start at the second grid point, since a rate at time 0 would divide by zero;
    // hence the index shift of one.
    for (std::size_t k = 1; k < taus.size(); ++k) ys.push_back(-zeros[k - 1] * taus[k]);
    for (Interpolation scheme : kAll) {
        for (std::size_t k = 1; k < taus.size(); ++k) {
            // BackwardFlat on an inner grid point already reads the right end of the following
            // segment: at 0.25 it gives ys[2] = -0.029 * 0.9. The last point has no following
            // segment, so there it gives its own ordinate.
            const std::size_t expected = scheme == Interpolation::BackwardFlat && k + 1 < taus.size() ? k + 1 : k;
            // Exact equality on purpose: a zero-rate scheme that divided the ordinate by t and
            // multiplied it back could be off by a rounding, so a grid point has to give its
            // ordinate unchanged.
            EXPECT_EQ(value_at(scheme, taus, ys, taus[k]), ys[expected]) << debug_name(scheme) << " at " << k;
        }
    }
}

TEST(CurvesInterpolation, FlatLongSplineHasZeroSlopeAtTheLastPoint) {
    const std::vector<double> taus{0.0, 1.0, 2.0, 5.0};
    const std::vector<double> ys{0.0, -0.03, -0.07, -0.2};
    const double eps = 1e-6;
    // The difference is taken from the left because the last segment is what the end condition
    // shapes; a step to the right would measure the extrapolation instead.
    const double slope = (value_at(Interpolation::LogCubicFlatLong, taus, ys, 5.0) -
                          value_at(Interpolation::LogCubicFlatLong, taus, ys, 5.0 - eps)) / eps;
    EXPECT_NEAR(slope, 0.0, 1e-5);
    // The same data under the natural end condition must show a clear slope. Without this the zero
    // slope above could come from the data and not from the scheme.
    const double natural = (value_at(Interpolation::LogCubic, taus, ys, 5.0) -
                            value_at(Interpolation::LogCubic, taus, ys, 5.0 - eps)) / eps;
    EXPECT_GT(std::fabs(natural), 1e-3);
}

TEST(CurvesInterpolation, ConvexMonotoneKeepsStraightLinesAndPositiveForwards) {
    const std::vector<double> line_taus{0.0, 1.0, 3.0};
    const std::vector<double> line{0.0, -0.04, -0.12};
    // Includes the knot t = 1 and points on both sides of it. The two segments differ in length,
    // so a knot forward averaged with wrong weights is not the cause of a pass here, as both
    // discrete forwards are 4%; what is tested is that equal forwards leave no curvature.
    for (double t : {0.3, 1.0, 1.7, 2.9}) {
        EXPECT_NEAR(value_at(Interpolation::ConvexMonotone, line_taus, line, t), -0.04 * t, 1e-15);
    }
    // Discrete forwards 5%, 0.5%, 5%, 1%. Unbounded, the knot forwards next to
    // the 0.5% segment would be 2.75% and the instantaneous forward would dip
    // below zero inside it; bounded at twice the segment's forward (1%), the
    // forward stays positive everywhere.
    const std::vector<double> taus{0.0, 1.0, 2.0, 3.0, 4.0};
    const std::vector<double> ys{0.0, -0.05, -0.055, -0.105, -0.115};
    // The instantaneous forward is minus the slope of the ordinates, taken with a step to the
    // right. At a knot it therefore measures the segment that starts there.
    auto forward = [&](double t) {
        const double eps = 1e-7;
        return -(value_at(Interpolation::ConvexMonotone, taus, ys, t + eps) -
                 value_at(Interpolation::ConvexMonotone, taus, ys, t)) / eps;
    };
    EXPECT_NEAR(forward(1.0), 0.01, 1e-6);
    // Starting one step before the knot makes the difference end on it, so the slope is still that
    // of the 0.5% segment and not of the 5% segment after it.
    EXPECT_NEAR(forward(2.0 - 1e-7), 0.01, 1e-6);
    // The small negative allowance covers rounding: ordinates near 0.1 carry errors of about
    // 1e-17, which the division by 1e-7 raises to about 1e-10.
    for (double t = 0.0; t < 4.0; t += 0.01) EXPECT_GE(forward(t), -1e-9) << t;
    // The pillars are still reproduced.
    for (std::size_t k = 0; k < taus.size(); ++k) {
        EXPECT_NEAR(value_at(Interpolation::ConvexMonotone, taus, ys, taus[k]), ys[k], 1e-15);
    }
    // Negative discrete forwards are left as computed.
    const std::vector<double> negative{0.0, 0.005, 0.015, 0.02, 0.03};
    EXPECT_LT(-(value_at(Interpolation::ConvexMonotone, taus, negative, 1.5 + 1e-7) -
                value_at(Interpolation::ConvexMonotone, taus, negative, 1.5)) / 1e-7, 0.0);
}

TEST(CurvesInterpolation, TwoPointGridsAreLinear) {
    // Ordinate-space schemes on (0, 2): the chord. Zero-rate schemes on
    // (0, 1, 3): the chord of the zero rates 2% and 3%, scaled by t.
    const std::vector<double> two{0.0, 2.0};
    const std::vector<double> two_y{0.0, -0.06};
    const std::vector<double> three{0.0, 1.0, 3.0};
    const std::vector<double> three_y{0.0, -0.02, -0.09};
    struct Case {
        Interpolation scheme;
        bool zero_rate;
    };
    // The two step schemes are absent because they do not follow a chord. The zero-rate schemes
    // need the three-point grid since the point at time 0 has no zero rate, which leaves them two
    // usable points.
    for (const Case& c : {Case{Interpolation::LogLinear, false}, Case{Interpolation::LogCubic, false},
                          Case{Interpolation::LogHermite, false}, Case{Interpolation::LogCubicFlatLong, false},
                          Case{Interpolation::ConvexMonotone, false}, Case{Interpolation::LinearZero, true},
                          Case{Interpolation::NaturalCubic, true}, Case{Interpolation::Hermite, true},
                          Case{Interpolation::CubicFlatLong, true}}) {
        for (double x : {0.1, 0.25, 0.5, 0.8}) {
            if (c.zero_rate) {
                // For x = 0.5 this is t = 2, halfway between 1 and 3, where the rate is 2.5% and
                // the ordinate -0.05.
                const double t = 1.0 + 2.0 * x;
                EXPECT_NEAR(value_at(c.scheme, three, three_y, t), -t * (0.02 + 0.01 * x), 1e-15)
                    << debug_name(c.scheme) << " x=" << x;
            } else {
                EXPECT_NEAR(value_at(c.scheme, two, two_y, 2.0 * x), -0.06 * x, 1e-15)
                    << debug_name(c.scheme) << " x=" << x;
            }
        }
    }
    // With two points the monotone-convex scheme is log-linear at the left end too.
    const std::vector<double> shifted{0.5, -0.1};
    EXPECT_EQ(value_at(Interpolation::ConvexMonotone, two, shifted, 0.0), 0.5);
    EXPECT_EQ(value_at(Interpolation::ConvexMonotone, two, shifted, -1.0), 0.5);
}

// Every scheme but the two step schemes records its value as one weighted
// sum, even over a single ordinate; the step schemes hand back the ordinate.
TEST(CurvesInterpolation, OneStatementPerInterpolatedValue) {
    const std::vector<double> one{0.0};
    const std::vector<double> grid{0.0, 0.5, 1.0, 2.0, 4.0};
    const std::vector<double> ys{0.0, -0.011, -0.024, -0.05, -0.108};
    for (Interpolation scheme : kAll) {
        auto ok = with_recording_tape([&](Tape& tape) {
            const bool step = scheme == Interpolation::ForwardFlat || scheme == Interpolation::BackwardFlat;
            // A zero-rate scheme is left out of the one-point case because that single point lies
            // at time 0, where no zero rate exists.
            if (!is_zero_rate_scheme(scheme)) {
                const ActiveReal y0 = ActiveReal::input(-0.3);
                // Read after the input is created, so the difference below counts just the slots
                // that the interpolation adds.
                const std::uint32_t before = tape.slot_count();
                const ActiveReal out = interpolate_with(scheme, nullptr, one, std::span(&y0, 1), 0.7);
                EXPECT_EQ(out.value(), -0.3) << debug_name(scheme);
                EXPECT_EQ(tape.slot_count() - before, step ? 0u : 1u) << debug_name(scheme);
                // Sharing the slot means a step scheme returns the ordinate itself and the tape
                // does not grow; the other schemes give a slot of their own even though the value
                // is the same.
                EXPECT_EQ(out.slot() == y0.slot(), step) << debug_name(scheme);
            }
            std::vector<ActiveReal> ordinates;
            for (double y : ys) ordinates.push_back(ActiveReal::input(y));
            const auto moments = CubicMoments::for_kind(scheme, grid);
            const std::uint32_t before = tape.slot_count();
            // The result is not needed: recording it has already moved the slot count, and a
            // spline over five ordinates must still add a single slot.
            interpolate_with(scheme, moments.get(), grid, ordinates, 1.3);
            EXPECT_EQ(tape.slot_count() - before, step ? 0u : 1u) << debug_name(scheme);
        });
        ASSERT_TRUE(ok.has_value());
    }
}

// The tape statement's partials are the weights, so for every scheme linear in
// its ordinates the adjoints equal finite differences of the plain values.
TEST(CurvesInterpolation, RecordedWeightsMatchFiniteDifferences) {
    const std::vector<double> taus{0.0, 0.5, 1.0, 2.0, 4.0, 7.0};
    const std::vector<double> ys{0.0, -0.011, -0.024, -0.05, -0.108, -0.2};
    for (Interpolation scheme : kAll) {
        // Left out because its knot forwards are bounded, which makes the value non-linear in the
        // ordinates; the argument from constant weights does not hold for it.
        if (scheme == Interpolation::ConvexMonotone) continue;
        const auto moments = CubicMoments::for_kind(scheme, taus);
        // Covers several segments, including the first and the last, and with 9.0 a point past the
        // end of the grid at 7.0.
        for (double t : {0.2, 0.75, 1.5, 3.3, 6.0, 9.0}) {
            std::vector<double> adjoints(ys.size());
            auto ok = with_recording_tape([&](Tape& tape) {
                std::vector<ActiveReal> ordinates;
                for (double y : ys) ordinates.push_back(ActiveReal::input(y));
                ActiveReal out = interpolate_with(scheme, moments.get(), taus, ordinates, t);
                EXPECT_DOUBLE_EQ(out.value(), interpolate_value(scheme, moments.get(), taus, ys, t));
                seed_and_sweep(tape, out);
                // The adjoints are copied out during the recording so that they can be compared
                // after it has closed.
                for (std::size_t k = 0; k < ys.size(); ++k) adjoints[k] = tape.adjoint(ordinates[k].slot());
            });
            ASSERT_TRUE(ok.has_value());
            for (std::size_t k = 0; k < ys.size(); ++k) {
                std::vector<double> up = ys, down = ys;
                // For a value linear in the ordinates the central difference has no truncation
                // error whatever the step, so what remains is rounding, far below the 1e-7
                // allowed.
                up[k] += 1e-6;
                down[k] -= 1e-6;
                const double fd = (interpolate_value(scheme, moments.get(), taus, up, t) -
                                   interpolate_value(scheme, moments.get(), taus, down, t)) / 2e-6;
                EXPECT_NEAR(adjoints[k], fd, 1e-7) << debug_name(scheme) << " t=" << t << " k=" << k;
            }
        }
    }
}

// A spline read through its ordinates' moments is the scheme's value, and,
// recorded, has the scheme's partials in every ordinate: whether the moments
// were recorded once beside the ordinates or are recorded for the query.
// Each query then reads four operands, so a curve's risk is linear in its
// pillars however many dates are read.
TEST(CurvesInterpolation, SplinesReadThroughTheirMomentsAsTheScheme) {
    const std::vector<double> taus{0.0, 0.5, 1.0, 2.0, 4.0, 7.0, 10.0};
    const std::vector<double> ys{0.0, -0.011, -0.024, -0.05, -0.108, -0.2, -0.31};
    for (Interpolation scheme : {Interpolation::LogCubic, Interpolation::NaturalCubic, Interpolation::LogCubicFlatLong,
                                 Interpolation::CubicFlatLong}) {
        const auto moments = CubicMoments::for_kind(scheme, taus);
        ASSERT_NE(moments, nullptr);
        for (const bool once : {true, false}) {
            // Takes in both sides of the grid, the points 0, 0.5 and 7 themselves, and places
            // inside segments, since grid points and tails may be read differently from the
            // inside.
            for (double t : {-0.5, 0.0, 0.2, 0.5, 1.5, 3.3, 7.0, 9.9, 12.0}) {
                std::vector<double> expected(ys.size()), adjoints(ys.size());
                double value = 0.0;
                std::size_t operations = 0;
                auto ok = with_recording_tape([&](Tape& tape) {
                    std::vector<ActiveReal> ordinates;
                    for (double y : ys) ordinates.push_back(ActiveReal::input(y));
                    ActiveReal scheme_value = interpolate_with(scheme, moments.get(), taus, ordinates, t);
                    seed_and_sweep(tape, scheme_value);
                    for (std::size_t k = 0; k < ys.size(); ++k) expected[k] = tape.adjoint(ordinates[k].slot());
                    // Both sweeps run on one tape and share the ordinates' adjoints. Without this
                    // reset the second set would contain the first as well.
                    tape.zero_adjoints();
                    SplineMoments state = spline_moments(scheme, *moments, taus, ordinates, once);
                    EXPECT_TRUE(state.active);
                    EXPECT_EQ(state.recorded.empty(), !once);
                    // Counted after the moments are prepared, so with moments recorded once their
                    // cost falls outside the count and only the reading of the query is measured.
                    const std::size_t before = tape.operation_count();
                    ActiveReal out = interpolate_spline(scheme, *moments, taus, ordinates, state, t);
                    operations = tape.operation_count() - before;
                    EXPECT_NEAR(out.value(), scheme_value.value(), 1e-15);
                    value = out.value();
                    seed_and_sweep(tape, out);
                    for (std::size_t k = 0; k < ys.size(); ++k) adjoints[k] = tape.adjoint(ordinates[k].slot());
                });
                ASSERT_TRUE(ok.has_value());
                // Unrecorded, the same value.
                const std::vector<ActiveReal> plain(ys.begin(), ys.end());
                const SplineMoments unrecorded = spline_moments(scheme, *moments, taus, plain, false);
                // Exact, unlike the comparison with the scheme's own value: the same arithmetic
                // runs with and without a tape, so recording must not change a single bit.
                EXPECT_EQ(value, interpolate_spline(scheme, *moments, taus, plain, unrecorded, t).value());
                // When the moments are recorded for the query itself, that work falls inside the
                // count, so the limit of four applies only to moments recorded once.
                if (once) EXPECT_LE(operations, 4u) << debug_name(scheme) << " t=" << t;
                for (std::size_t k = 0; k < ys.size(); ++k) {
                    EXPECT_NEAR(adjoints[k], expected[k], 1e-13) << debug_name(scheme) << " t=" << t << " k=" << k;
                }
            }
        }
    }
}

TEST(CurvesInterpolation, MissingOrForeignMomentsAreRebuiltForTheCall) {
    const std::vector<double> taus{0.0, 1.0, 2.0, 4.0};
    const std::vector<double> ys{0.0, -0.02, -0.05, -0.1};
    const auto own = CubicMoments::for_kind(Interpolation::LogCubic, taus);
    // Same grid but a different end condition. Used as they are, these moments would give another
    // value, so the grid alone is not enough to tell whether moments fit a call.
    const auto foreign = CubicMoments::for_kind(Interpolation::LogCubicFlatLong, taus);
    const double expected = interpolate_value(Interpolation::LogCubic, own.get(), taus, ys, 2.7);
    EXPECT_EQ(interpolate_value(Interpolation::LogCubic, nullptr, taus, ys, 2.7), expected);
    EXPECT_EQ(interpolate_value(Interpolation::LogCubic, foreign.get(), taus, ys, 2.7), expected);
    // The zero-rate spline leaves out the point at time 0, and the remaining two points give a
    // straight line that needs no moments. LogLinear below has none because it is not a spline.
    EXPECT_EQ(CubicMoments::for_kind(Interpolation::NaturalCubic, std::vector<double>{0.0, 1.0, 2.0}), nullptr);
    EXPECT_EQ(CubicMoments::for_kind(Interpolation::LogLinear, taus), nullptr);
}

TEST(CurvesInterpolation, BufferPoolStopsGrowingOnceWarm) {
    // The spline weights reach every ordinate, so they take the pooled buffer.
    const std::vector<double> taus{0.0, 1.0, 2.0, 4.0, 5.0};
    const std::vector<double> ys{0.0, -0.02, -0.05, -0.1, -0.13};
    // Called for its effect on the pool: the first evaluation may add a buffer, and the size after
    // it is the level that must hold.
    value_at(Interpolation::LogCubic, taus, ys, 2.5);
    const std::size_t warm = interp::pool_size();
    // A lower limit and not an exact count, since earlier tests in the same process may already
    // have added buffers.
    EXPECT_GE(warm, 1u);
    // The queries run from 2.5 to 3.4, inside the segment from 2 to 4, so each needs the full
    // width of weights and would show a buffer that was not given back.
    for (int k = 0; k < 10; ++k) value_at(Interpolation::LogCubic, taus, ys, 2.5 + 0.1 * k);
    EXPECT_EQ(interp::pool_size(), warm);
}

TEST(CurvesInterpolation, OrdinatesReadAreThoseTheValueMovesWith) {
    // On grid points, inside segments, before the first point and past the
    // last: a linear scheme's value moves with exactly the ordinates it
    // reads (each alone set to 1, the others 0, gives its weight); the
    // monotone-convex value, at a sloped curve, with some of them only.
    const std::vector<double> taus{0.0, 0.25, 1.0, 2.0, 5.0, 10.0};
    const std::vector<double> ts{0.0, 0.1, 0.25, 0.6, 1.0, 1.5, 3.0, 7.5, 10.0, 12.0};
    std::vector<double> sloped(taus.size());
    // The division by 1 + k makes the curvature uneven, so neighbouring discrete forwards differ
    // and the monotone-convex segments are truly curved.
    for (std::size_t k = 0; k < taus.size(); ++k) sloped[k] = -0.03 * taus[k] - 0.002 * taus[k] * taus[k] / (1.0 + k);
    for (const Interpolation scheme : kAll) {
        for (const double t : ts) {
            const std::vector<std::size_t> read = ordinates_read(scheme, taus, t);
            std::vector<std::size_t> moved;
            for (std::size_t k = 0; k < taus.size(); ++k) {
                if (scheme == Interpolation::ConvexMonotone) {
                    // A unit ordinate would say little for a non-linear scheme, whose response
                    // depends on the curve it starts from. So one ordinate of the sloped curve is
                    // nudged and the two values are compared exactly.
                    std::vector<double> bumped = sloped;
                    bumped[k] += 1e-3;
                    if (value_at(scheme, taus, bumped, t) != value_at(scheme, taus, sloped, t)) moved.push_back(k);
                } else {
                    std::vector<double> unit(taus.size(), 0.0);
                    unit[k] = 1.0;
                    if (value_at(scheme, taus, unit, t) != 0.0) moved.push_back(k);
                }
            }
            if (scheme == Interpolation::ConvexMonotone) {
                // The inclusion test needs both lists in ascending order. The moved list is built
                // that way, so the list of ordinates read must be sorted as well.
                EXPECT_TRUE(std::includes(read.begin(), read.end(), moved.begin(), moved.end()))
                    << debug_name(scheme) << " at " << t;
            } else {
                EXPECT_EQ(read, moved) << debug_name(scheme) << " at " << t;
            }
        }
    }
    // A spline inside a segment reads every ordinate of its grid (the zero-rate
    // splines all but the anchor's); on a grid point only that point's.
    EXPECT_EQ(ordinates_read(Interpolation::NaturalCubic, taus, 1.5), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ordinates_read(Interpolation::LogCubic, taus, 1.5), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ordinates_read(Interpolation::LogCubic, taus, 2.0), (std::vector<std::size_t>{3}));
    // The monotone-convex segment reads its neighbours' discrete forwards too.
    EXPECT_EQ(ordinates_read(Interpolation::ConvexMonotone, taus, 1.5), (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(ordinates_read(Interpolation::ForwardFlat, taus, 1.5), (std::vector<std::size_t>{2}));
}

}  // namespace
}  // namespace zadezozad::curves
