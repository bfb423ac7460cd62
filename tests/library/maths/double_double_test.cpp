#include "maths/double_double.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zadezozad::maths {
namespace {

// The digits double would lose, each checked against a value known exactly.
TEST(DoubleDouble, KeepsTheDigitsDoubleRoundsAway) {
    // A sum far below an ulp of its larger term survives and comes back out.
    const DoubleDouble one_and_a_bit = DoubleDouble(1.0) + DoubleDouble(1e-20);
    EXPECT_EQ((one_and_a_bit - DoubleDouble(1.0)).value(), 1e-20);
    // (1 + 2^-40)^2 = 1 + 2^-39 + 2^-80: the last term is held in the low part.
    const DoubleDouble a(1.0 + std::ldexp(1.0, -40));
    const DoubleDouble square = a * a;
    EXPECT_EQ(square.hi, 1.0 + std::ldexp(1.0, -39));
    EXPECT_EQ(square.lo, std::ldexp(1.0, -80));
    // 1/3 times 3 is 1 to within the type's round-off, not double's.
    const DoubleDouble third = DoubleDouble(1.0) / DoubleDouble(3.0);
    EXPECT_LT(std::fabs((third * DoubleDouble(3.0) - DoubleDouble(1.0)).value()), 1e-31);
    EXPECT_EQ(third.hi, 1.0 / 3.0);
    // sqrt(2)^2 is 2 to within the type's round-off; the root of 0 (or less) is 0.
    const DoubleDouble root = sqrt(DoubleDouble(2.0));
    EXPECT_LT(std::fabs((root * root - DoubleDouble(2.0)).value()), 1e-31);
    EXPECT_EQ(sqrt(DoubleDouble(0.0)).value(), 0.0);
    // Order and magnitude read the low part where the high parts tie.
    EXPECT_TRUE(DoubleDouble(1.0) < one_and_a_bit);
    EXPECT_EQ(abs(-one_and_a_bit), one_and_a_bit);
}

}  // namespace
}  // namespace zadezozad::maths
