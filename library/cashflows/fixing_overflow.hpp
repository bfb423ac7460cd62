#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cashflows/cashflow_items.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"

namespace zadezozad::cashflows {

// A stored fixing so large that the coupon reading it is past the largest
// double. Such a value is the input to correct, not the notional that
// multiplies it, so valuations that overflow name it when they find one.
struct OverflowingFixing {
    std::string index;
    Date date;
    double value = 0.0;

    // "fixing of "EUR-EURIBOR-6M" on 2026-03-12 overflows {what}: got 1.7e308"
    std::string display(std::string_view what) const;
};

// The first coupon of `items` reading stored fixings whose amount (read as
// `amount` reads it) is not finite, with its fixing (the largest of those a
// compounded coupon reads); nothing when there is none.
std::optional<OverflowingFixing> overflowing_fixing(std::span<const AnyCashflow> items,
                                                    const curves::YieldCurve* projection,
                                                    const market::FixingSource* fixings);

}  // namespace zadezozad::cashflows
