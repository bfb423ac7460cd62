#include "maths/settled_step.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zadezozad::maths {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SettledStep, AStepCountsAsNoMoveWithinRoundOffOfEachCoordinatesOwnValue) {
    struct Case {
        const char* name;
        std::vector<double> point, step;
        bool settled;
    };
    const Case cases[] = {
        // A coordinate near zero is judged on the floor of one.
        {"small coordinate, step at the floor", {1e-3, -2.5}, {60 * kEps, 0.0}, true},
        {"small coordinate, step past the floor", {1e-3, -2.5}, {70 * kEps, 0.0}, false},
        // A large coordinate may move by round-off of its own size.
        {"large coordinate", {1e-3, -2.5}, {0.0, 150 * kEps}, true},
        {"large coordinate, step past it", {1e-3, -2.5}, {0.0, 170 * kEps}, false},
        // One coordinate still moving is enough, however small its share of anything.
        {"one of many", {0.1, 0.2, 0.3}, {0.0, 1e-12, 0.0}, false},
        {"NaN step", {0.1}, {kNaN}, false},
        {"no coordinates", {}, {}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(moves_none_beyond_roundoff(c.point, c.step), c.settled) << c.name;
}

TEST(SettledStep, ARepeatedStepThatNoLongerHalvesIsNoise) {
    using V = std::vector<double>;
    const V point{0.5, -1.0};
    // Still converging: the second coordinate's step shrank by more than half.
    EXPECT_FALSE(moves_only_by_noise(point, V{1e-9, 1e-6}, V{1e-9, 1e-8}));
    // Both steps stopped shrinking: the function values' noise, not a direction left to go.
    EXPECT_TRUE(moves_only_by_noise(point, V{1e-13, 2e-13}, V{1.5e-13, 1.1e-13}));
    // Within round-off needs no history.
    EXPECT_TRUE(moves_only_by_noise(point, V{0.0, 0.0}, V{kEps, kEps}));
    EXPECT_FALSE(moves_only_by_noise(point, V{1.0, 1.0}, V{kNaN, 0.0}));
}

}  // namespace
}  // namespace zadezozad::maths
