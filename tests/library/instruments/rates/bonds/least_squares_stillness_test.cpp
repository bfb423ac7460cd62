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

}  // namespace
}  // namespace zadezozad::instruments
