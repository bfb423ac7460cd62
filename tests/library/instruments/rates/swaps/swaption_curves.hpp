#pragma once

// The reference date and curves QuantLib's swaption figures were computed on,
// shared by every test that compares against them.

#include "../rate_test_support.hpp"
#include "quantlib_swaptions.hpp"

namespace zadezozad::testing::swaptions {

inline const Date kRef = instruments::testing::day(kReference);

inline const curves::PiecewiseDiscountCurve& discount() {
    static const auto c = instruments::testing::curve(kRef, kDiscount);
    return c;
}

inline const curves::PiecewiseDiscountCurve& projection() {
    static const auto c = instruments::testing::curve(kRef, kProjection);
    return c;
}

}  // namespace zadezozad::testing::swaptions
