#include "maths/wide_least_squares.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace zadezozad::maths {
namespace {

using Rows = std::vector<std::vector<double>>;
using V = std::vector<double>;

TEST(WideLeastSquares, RowsThatReadADifferenceLeaveTheCommonShiftToTheLightRow) {
    // Two heavy rows read x0 - x1 toward +a and -a, each entry pair off
    // opposite by one unit of round-off; a row ten million times lighter
    // reads x0 + x1 = 1. Read as differences, the heavy rows settle x0 = x1
    // and the light row alone places the shift: x0 = x1 = 1/2. Their
    // round-off, times residuals of a, would pull the shift by some 2e-5 a.
    const double h = 1e3;
    const double off = h * (1.0 + std::numeric_limits<double>::epsilon());
    for (double a : {1.0, 1e-3, 0.0}) {
        const Rows rows{{h, -off}, {off, -h}, {1e-4, 1e-4}};
        const auto x = wide_least_squares(rows, V{a, -a, 1e-4}, {}, {}, 0.0, 2, 64.0);
        ASSERT_TRUE(x) << a;
        EXPECT_NEAR((*x)[0], 0.5, 1e-15) << a;
        EXPECT_NEAR((*x)[1], 0.5, 1e-15) << a;
    }
}

TEST(WideLeastSquares, HeavyRowsWhoseSumIsARealDifferenceFixTheCommonShiftThemselves) {
    // The same two heavy rows, but their entries now differ by a real part
    // `gap` of their size, far beyond the units of round-off a tie allows:
    // each reads the common shift of x0 and x1, its target h - off or
    // off - h putting it at x0 = x1 = 1. A row a million times lighter than
    // that read asks for x0 + x1 = 0. Tied as zero sums, as an allowance
    // wide enough to take them would tie them, the heavy rows leave the
    // shift to that row, which reads it too faintly beside them to resolve
    // it or places it at 0: a near sum read as a tie loses the optimum.
    const double h = 1e3;
    const double eps = std::numeric_limits<double>::epsilon();
    for (double gap : {1e-6, 1e-9, 1e-11}) {
        const double off = h * (1.0 + gap);
        const double light = 1e-6 * (off - h);
        const Rows rows{{h, -off}, {off, -h}, {light, light}};
        const V targets{h - off, off - h, 0.0};
        const auto x = wide_least_squares(rows, targets, {}, {}, 0.0, 2, 64.0);
        ASSERT_TRUE(x) << gap;
        EXPECT_NEAR((*x)[0], 1.0, 1e-9) << gap;
        EXPECT_NEAR((*x)[1], 1.0, 1e-9) << gap;
        const auto tied = wide_least_squares(rows, targets, {}, {}, 0.0, 2, gap / eps);
        EXPECT_TRUE(!tied || std::fabs((*tied)[0] + (*tied)[1]) < 1e-6) << gap;
    }
}

TEST(WideLeastSquares, RowsThatReadOneRateLeaveTheOtherDirectionToTheLightRow) {
    // Two heavy rows read the same rate 2.6 x0 - 2.45 x1, one at twice the
    // other's weight, its second entry off that multiple by one unit of
    // round-off. They ask for the rate at a/h and -a/h and settle it, by
    // their weights' squares, at -3a/5h; a row ten million times lighter
    // reads x0 + x1 = 1 and alone places the rest. The drift, times their
    // residuals, would pull that by some 4e-5 a.
    const double h = 1e3;
    const double eps = std::numeric_limits<double>::epsilon();
    for (double a : {1.0, 1e-3, 0.0}) {
        const Rows rows{{2.6 * h, -2.45 * h}, {5.2 * h, -4.9 * h * (1.0 + eps)}, {1e-4, 1e-4}};
        const auto x = wide_least_squares(rows, V{a, -2.0 * a, 1e-4}, {}, {}, 0.0, 2, 64.0);
        ASSERT_TRUE(x) << a;
        const double rate = -0.6 * a / h;
        EXPECT_NEAR(2.6 * (*x)[0] - 2.45 * (*x)[1], rate, 1e-15) << a;
        EXPECT_NEAR((*x)[0] + (*x)[1], 1.0, 1e-12) << a;
    }
}

TEST(WideLeastSquares, RowsThatReadNearlyOneRateByARealDifferenceFixBothDirectionsThemselves) {
    // Their entries' ratio now differs by a real part `gap`, far beyond the
    // units of round-off a tie allows: together they read both directions,
    // their targets putting x0 = x1 = 1, against a row a million times
    // lighter than their difference asking x0 + x1 = 0.
    const double h = 1e3;
    for (double gap : {1e-6, 1e-9, 1e-11}) {
        const V first{2.6 * h, -2.45 * h};
        const V second{5.2 * h, -4.9 * h * (1.0 + gap)};
        const double light = 1e-6 * 4.9 * h * gap;
        const Rows rows{first, second, {light, light}};
        const V targets{first[0] + first[1], second[0] + second[1], 0.0};
        const auto x = wide_least_squares(rows, targets, {}, {}, 0.0, 2, 64.0);
        ASSERT_TRUE(x) << gap;
        EXPECT_NEAR((*x)[0], 1.0, 1e-6) << gap;
        EXPECT_NEAR((*x)[1], 1.0, 1e-6) << gap;
    }
}

TEST(WideLeastSquares, AColumnOnlyTheSecondaryRowsReadIsPlacedByThemAtAnyWeight) {
    // x0 = 1 and x1 = 2 from the primary rows; the second difference puts x2
    // on their line, at 3, whether its weight's square underflows or not.
    const Rows primary{{1, 0, 0}, {0, 1, 0}};
    const Rows secondary{{1, -2, 1}};
    for (double w : {1.0, 1e-30, 1e-200, 5e-324}) {
        const auto x = wide_least_squares(primary, V{1, 2}, secondary, V{0}, w, 3, 64.0);
        ASSERT_TRUE(x) << w;
        EXPECT_NEAR((*x)[0], 1.0, 1e-15) << w;
        EXPECT_NEAR((*x)[1], 2.0, 1e-15) << w;
        EXPECT_NEAR((*x)[2], 3.0, 1e-15) << w;
    }
}

TEST(WideLeastSquares, ADirectionTheSecondaryRowsPlaceAtATinyWeightIsTheirs) {
    // The primary rows read x0 = 1 and x1 + x2 = 4 alone; x1 - x2 is the
    // second difference's to place, x0 - 2 x1 + x2 = 0: x1 = 5/3, x2 = 7/3.
    const Rows primary{{1, 0, 0}, {0, 1, 1}};
    const Rows secondary{{1, -2, 1}};
    for (double w : {1e-30, 5e-324}) {
        const auto x = wide_least_squares(primary, V{1, 4}, secondary, V{0}, w, 3, 64.0);
        ASSERT_TRUE(x) << w;
        EXPECT_NEAR((*x)[0], 1.0, 1e-15) << w;
        EXPECT_NEAR((*x)[1], 5.0 / 3.0, 1e-15) << w;
        EXPECT_NEAR((*x)[2], 7.0 / 3.0, 1e-15) << w;
    }
}

TEST(WideLeastSquares, ADirectionNeitherSetResolvesGivesNone) {
    const Rows primary{{1, 1}};
    EXPECT_FALSE(wide_least_squares(primary, V{1}, {}, {}, 0.0, 2, 64.0));
    const Rows secondary{{2, 2}};
    EXPECT_FALSE(wide_least_squares(primary, V{1}, secondary, V{0}, 1e-30, 2, 64.0));
}

}  // namespace
}  // namespace zadezozad::maths
