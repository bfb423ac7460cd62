/*
 * Runs quartic_peak over a table of polynomials on intervals, checking each peak against a dense
 * scan and, where known by hand, its exact place and value.
 */
#include "maths/quartic_peak.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zadezozad::maths {
namespace {

// Marks a case with no stated answer; NaN equals nothing, itself included, so the loop tests for
// it with std::isnan.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

TEST(QuarticPeak, FindsTheLargestValueOfAPolynomialOfDegreeFourAtMost) {
    struct Case {
        std::string name;
        std::function<double(double)> read;
        double a, b, at, value;
    };
    const std::vector<Case> cases{
        {"parabola peaking inside", [](double t) { return 1.0 - (t - 0.37) * (t - 0.37); }, 0.0, 1.0, 0.37, 1.0},
        // Two equal humps: the first found is kept.
        {"double hump", [](double t) { return t * t - t * t * t * t; }, -1.5, 1.5, -std::sqrt(0.5), 0.25},
        {"rising cubic peaks at the right end", [](double t) { return t * t * t + t; }, -1.0, 2.0, 2.0, 10.0},
        {"falling line peaks at the left end", [](double t) { return 3.0 - 2.0 * t; }, 1.0, 4.0, 1.0, 1.0},
        {"cubic with a hump beside its dip", [](double t) { return t * t * t - 3.0 * t; }, -1.9, 1.9, -1.0, 2.0},
        {"flat", [](double) { return -0.5; }, 0.0, 1.0, 0.0, -0.5},
        // Time times a cubic in time, as a zero-rate spline reads log survival.
        {"time times a cubic", [](double t) { return -t * (0.02 - 0.01 * (t - 2.0) * (t - 2.0) * (t - 1.0)); }, 1.0,
         3.2, kUnknown, kUnknown},
    };
    for (const Case& c : cases) {
        const Peak peak = quartic_peak(c.read, c.a, c.b);
        // Exact equality: the value must be the function's own reading at the returned point.
        EXPECT_EQ(peak.value, c.read(peak.at)) << c.name;
        // The scan runs from a (k = 0) to b (k = 100000), so end peaks are covered too.
        for (int k = 0; k <= 100000; ++k) {
            EXPECT_LE(c.read(c.a + (c.b - c.a) * k / 100000.0), peak.value + 1e-15) << c.name;
        }
        if (std::isnan(c.at)) continue;
        // Looser than the value's bound: near a smooth peak the value falls with the offset's
        // square, so 1e-7 here costs about 1e-14 there.
        EXPECT_NEAR(peak.at, c.at, 1e-7) << c.name;
        EXPECT_NEAR(peak.value, c.value, 1e-14) << c.name;
    }
}

}  // namespace
}  // namespace zadezozad::maths
