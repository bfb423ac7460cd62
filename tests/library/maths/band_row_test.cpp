#include "maths/band_row.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zadezozad::maths {
namespace {

// The row written out over every column, summed in order: what the band's
// products must reproduce, to the bit.
double dense_dot(const BandRow& row, const std::vector<double>& v, double weight, double start, bool absolute) {
    double sum = start;
    for (std::size_t j = 0; j < v.size(); ++j) {
        const double term = row.at(j) * weight * v[j];
        sum += absolute ? std::fabs(term) : term;
    }
    return sum;
}

TEST(BandRow, ProductsAreTheWrittenOutRowsToTheBitAndNotFiniteWhereTheyAre) {
    const BandRow row{3, {-1.0 / 0.3, 2.0 / 0.7, -1.0 / 1.1}};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> plain{0.5, -2.0, 1e-300, -0.7, 0.2, 3.0, -1e300, 4.0};
    // Zeros of both signs on the band (products of -0 that must not leave a
    // -0 the written-out row would not), a weight that underflows the
    // entries, and a starting sum, beside a plain vector.
    const std::vector<double> zeros{-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0};
    struct Case {
        std::vector<double> v;
        double weight;
        double start;
    };
    const std::vector<Case> cases{{plain, 1.0, 0.0},      {plain, 1e-320, 0.0}, {plain, 1e-3, 0.25},
                                  {zeros, 1.0, 0.0}, {plain, 1e300, 0.0}};
    for (const Case& c : cases) {
        const bool finite = all_finite(c.v);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(row.dot(c.v, c.weight, finite, c.start)),
                  std::bit_cast<std::uint64_t>(dense_dot(row, c.v, c.weight, c.start, false)));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(row.abs_dot(c.v, c.weight, finite, c.start)),
                  std::bit_cast<std::uint64_t>(dense_dot(row, c.v, c.weight, c.start, true)));
    }
    // Off the band an infinite or NaN entry makes a NaN of its zero's product,
    // as the row written out does; on it, an infinity stays one.
    for (const double bad : {inf, -inf, nan}) {
        std::vector<double> off = plain;
        off[0] = bad;
        EXPECT_TRUE(std::isnan(row.dot(off, 1.0, all_finite(off))));
        EXPECT_TRUE(std::isnan(row.abs_dot(off, 1.0, all_finite(off))));
    }
    std::vector<double> on = plain;
    on[4] = inf;
    EXPECT_EQ(row.dot(on, 1.0, all_finite(on)), inf);
}

}  // namespace
}  // namespace zadezozad::maths
