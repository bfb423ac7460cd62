#pragma once

#include <cstdint>

#include "statics/bonds/ex_div_day_type.hpp"

namespace zadezozad::bonds {

// A bond's ex-dividend rule: the coupon detaches `days` business or calendar
// days before its payment date.
struct ExDivRule {
    std::uint16_t days = 0;
    ExDivDayType day_type = ExDivDayType::Calendar;

    friend constexpr bool operator==(const ExDivRule&, const ExDivRule&) = default;
};

}  // namespace zadezozad::bonds
