#include "maths/settled_step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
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

// A linearly converging search: each step the last times a steady ratio along one line, plus a smaller part across
// it that dies faster. Its steps are read as a crawl with that ratio, and summed to the point it converges to; one
// that overshoots by more each time (a ratio below -1) is summed to the point it swings about.
TEST(SettledStep, AGeometricCrawlIsReadWithItsRatioAndSummedToItsLimit) {
    using V = std::vector<double>;
    const V line{0.3, -0.8, 0.5, 0.1};
    const V across{0.8, 0.3, 0.0, -0.12};  // orthogonal to the line
    for (const double c : {-1.9, -1.36, -0.64, 0.5, 0.75, 0.9, 0.98}) {
        const auto step = [&](int k) {
            V s(line.size());
            for (std::size_t j = 0; j < s.size(); ++j) {
                s[j] = 1e-6 * std::pow(c, k) * line[j] + 1e-9 * std::pow(0.1, k) * across[j];
            }
            return s;
        };
        const auto first = crawl_ratio(step(3), step(4));
        const auto second = crawl_ratio(step(4), step(5));
        ASSERT_TRUE(first && second) << c;
        EXPECT_NEAR(*second, c, 1e-6) << c;
        EXPECT_TRUE(steady_crawl(*first, *second)) << c;
        // Every step from the fifth on, summed: the sum along the line, the fifth's own part across it.
        const V sum = crawl_sum(step(4), step(5), *second);
        for (std::size_t j = 0; j < sum.size(); ++j) {
            const double rest = 1e-6 * std::pow(c, 5) / (1.0 - c) * line[j] + 1e-9 * std::pow(0.1, 5) * across[j];
            EXPECT_NEAR(sum[j], rest, 1e-6 * std::fabs(1e-6 * std::pow(c, 5) / (1.0 - c))) << c << " " << j;
        }
    }
}

// Round-off carried through a solve points anywhere: of a thousand pairs of random steps in ten coordinates, none
// follows the last closely enough to be read as a crawl; nor does a step that grows, reverses at a ratio of -1, or
// reverses and more than doubles, or holds NaN; and two ratios apart by more than a fiftieth of 1 - c are not one.
TEST(SettledStep, StepsThatWanderAreNoCrawl) {
    using V = std::vector<double>;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 1e-12);
    const auto walk = [&] {
        V s(10);
        for (double& x : s) x = noise(rng);
        return s;
    };
    int read = 0;
    for (int i = 0; i < 1000; ++i) read += crawl_ratio(walk(), walk()).has_value();
    EXPECT_EQ(read, 0);
    EXPECT_FALSE(crawl_ratio(V{1e-8, 2e-8}, V{1.2e-8, 2.4e-8}));
    EXPECT_FALSE(crawl_ratio(V{1e-8, 2e-8}, V{-1e-8, -2e-8}));
    EXPECT_FALSE(crawl_ratio(V{1e-8, 2e-8}, V{-2.5e-8, -5e-8}));
    EXPECT_FALSE(crawl_ratio(V{0.0, 0.0}, V{1e-8, 2e-8}));
    EXPECT_FALSE(crawl_ratio(V{1e-8, 2e-8}, V{kNaN, 1e-8}));
    EXPECT_TRUE(steady_crawl(0.800, 0.802));
    EXPECT_FALSE(steady_crawl(0.80, 0.81));
    EXPECT_TRUE(steady_crawl(-0.60, -0.62));
    EXPECT_FALSE(steady_crawl(-0.60, -0.65));
}

}  // namespace
}  // namespace zadezozad::maths
