#include "maths/pivot_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace zadezozad::maths {
namespace {

TEST(OrderRowsByLead, HeaviestFirstWithTiesInTheirOrderOnEitherSideOfTheMerge) {
    // Leads drawn from a few values, so most rows tie: the order must be the stable sort's, row for row, for the
    // few rows placed one by one and the many merged alike.
    std::mt19937 draw(7);
    for (std::size_t count : std::vector<std::size_t>{0, 1, 2, 5, 63, 64, 65, 200}) {
        std::vector<double> lead(count);
        for (double& x : lead) x = static_cast<double>(draw() % 4) * 0.25;
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::vector<std::size_t> expected = order;
        std::stable_sort(expected.begin(), expected.end(), [&](std::size_t x, std::size_t y) { return lead[x] > lead[y]; });
        order_rows_by_lead(order, lead);
        EXPECT_EQ(order, expected) << count;
    }
}

TEST(NextPivot, TheFirstLargestFromTheStepOnANaNNeverLargest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> sizes{9.0, 1.0, nan, 4.0, 4.0, 2.0};
    const NextPivot at1 = next_pivot(sizes, 1);
    EXPECT_EQ(at1.at, 3u);
    EXPECT_EQ(at1.size, 4.0);
    EXPECT_EQ(next_pivot(sizes, 0).at, 0u);
    const std::vector<double> none{nan, nan};
    EXPECT_EQ(next_pivot(none, 0).at, 0u);
    EXPECT_EQ(next_pivot(none, 0).size, -1.0);
}

}  // namespace
}  // namespace zadezozad::maths
