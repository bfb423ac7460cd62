#include "instruments/rates/bonds/least_squares_stillness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zadezozad::instruments {
namespace {

// A straight line through four points, one of them read by a light row: y = a + b x with rows weighted.
struct Line {
    std::vector<double> x{0.0, 1.0, 2.0, 30.0};
    std::vector<double> y{1.0, 3.1, 4.9, 61.0};
    std::vector<double> w{1.0, 1.0, 1.0, 1e-4};

    std::vector<std::vector<double>> jacobian() const {
        std::vector<std::vector<double>> rows;
        for (std::size_t i = 0; i < x.size(); ++i) rows.push_back({w[i], w[i] * x[i]});
        return rows;
    }
    std::vector<double> residuals(double a, double b) const {
        std::vector<double> r;
        for (std::size_t i = 0; i < x.size(); ++i) r.push_back(w[i] * (a + b * x[i] - y[i]));
        return r;
    }
    std::vector<double> round_off() const {
        std::vector<double> e;
        for (std::size_t i = 0; i < x.size(); ++i) e.push_back(8 * 2.2e-16 * w[i] * std::fabs(y[i]));
        return e;
    }
};

TEST(LeastSquaresStillness, TheGaussNewtonStepLandsOnTheOptimumAndStopsThere) {
    const Line line;
    const std::vector<bool> none(2, false);
    const auto jac = line.jacobian();
    const auto r0 = line.residuals(0.0, 0.0);
    const auto step = damped_least_squares_step(jac, r0, 0.0, none).value();
    const auto r = line.residuals(step[0], step[1]);
    const auto e = line.round_off();
    std::vector<double> exact(e.size(), 0.0);
    for (std::size_t i = 0; i < e.size(); ++i) exact[i] = 8 * 2.2e-16 * std::fabs(jac[i][1]);
    EXPECT_TRUE(stationary_within_round_off(jac, r, e, exact, none));
    // The normal equations' answer, to round-off.
    double sw = 0, swx = 0, swxx = 0, swy = 0, swxy = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double w2 = line.w[i] * line.w[i];
        sw += w2, swx += w2 * line.x[i], swxx += w2 * line.x[i] * line.x[i];
        swy += w2 * line.y[i], swxy += w2 * line.x[i] * line.y[i];
    }
    const double det = sw * swxx - swx * swx;
    EXPECT_NEAR(step[0], (swxx * swy - swx * swxy) / det, 1e-12);
    EXPECT_NEAR(step[1], (sw * swxy - swx * swy) / det, 1e-12);
    // Off the optimum by a move the objective cannot see, the slope is not stationary, though the objective is
    // level to its round-off, and the step from there leads back; a move it can see is not level.
    const auto off = line.residuals(step[0], step[1] + 1e-9);
    EXPECT_FALSE(stationary_within_round_off(jac, off, e, exact, none));
    EXPECT_TRUE(level_within_round_off(jac, off, e, none));
    const auto back = damped_least_squares_step(jac, off, 0.0, none).value();
    EXPECT_NEAR(back[1], -1e-9, 1e-15);
    EXPECT_FALSE(level_within_round_off(jac, line.residuals(step[0], step[1] + 1e-5), e, none));
}

TEST(LeastSquaresStillness, DampingShortensTheStepAndHeldOrParallelColumnsTakeNone) {
    const Line line;
    const auto jac = line.jacobian();
    const auto r = line.residuals(0.0, 0.0);
    const std::vector<bool> none(2, false);
    const auto full = damped_least_squares_step(jac, r, 0.0, none).value();
    const auto damped = damped_least_squares_step(jac, r, 1.0, none).value();
    EXPECT_LT(std::hypot(damped[0], damped[1]), std::hypot(full[0], full[1]));
    const auto slope_held = damped_least_squares_step(jac, r, 0.0, std::vector<bool>{false, true}).value();
    EXPECT_EQ(slope_held[1], 0.0);
    // A column repeated: the pair is solved once, the copy takes no step.
    std::vector<std::vector<double>> twice;
    for (const auto& row : jac) twice.push_back({row[0], row[1], row[1]});
    const auto step = damped_least_squares_step(twice, r, 0.0, std::vector<bool>(3, false)).value();
    EXPECT_NEAR(step[1] + step[2], full[1], 1e-12);
    EXPECT_TRUE(step[1] == 0.0 || step[2] == 0.0);
    const std::vector<double> broken{NAN, 0.0, 0.0, 0.0};
    EXPECT_FALSE(damped_least_squares_step(jac, broken, 0.0, none).has_value());
}

// y = a + b x through three points with b kept within a box: where the free
// optimum's slope lies past a bound, the step holds it there and the
// intercept is the best one for that slope; a parameter starting on a bound
// whose optimum lies inside is let go.
TEST(LeastSquaresStillness, ABoundedStepIsTheLowestPointOfItsBox) {
    const std::vector<std::vector<double>> jac{{1.0, 0.0}, {1.0, 1.0}, {1.0, 2.0}};
    const std::vector<double> r{-1.0, -3.0, -5.0};  // y = 1, 3, 5 at a = b = 0: a = 1, b = 2 fits exactly
    const std::vector<bool> none(2, false);
    struct Case {
        std::vector<double> lower, upper, expected;
    };
    const std::vector<Case> cases{
        {{-10.0, -10.0}, {10.0, 10.0}, {1.0, 2.0}},  // the free optimum lies inside
        {{-10.0, -10.0}, {10.0, 1.5}, {1.5, 1.5}},   // the slope held on its upper bound, the intercept 3 - 1.5
        {{-10.0, 0.0}, {0.5, 10.0}, {0.5, 2.3}},     // the intercept on its bound, the slope the best for it
        {{0.0, 0.0}, {10.0, 10.0}, {1.0, 2.0}},      // both start on a bound and move inside
        {{-10.0, 0.0}, {10.0, 0.0}, {3.0, 0.0}},     // the slope cannot move: the mean
    };
    for (const Case& c : cases) {
        const auto step = bounded_least_squares_step(jac, r, 0.0, none, c.lower, c.upper).value();
        EXPECT_NEAR(step[0], c.expected[0], 1e-12);
        EXPECT_NEAR(step[1], c.expected[1], 1e-12);
    }
    // Damped, the bounded step is no longer than the undamped one and still in its box.
    const std::vector<double> lower{-10.0, -10.0}, upper{10.0, 1.5};
    const auto damped = bounded_least_squares_step(jac, r, 1.0, none, lower, upper).value();
    EXPECT_LE(damped[1], 1.5);
    EXPECT_LT(std::hypot(damped[0], damped[1]), std::hypot(1.5, 1.5));
}

}  // namespace
}  // namespace zadezozad::instruments
