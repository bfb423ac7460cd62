#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "cashflows/leg_error.hpp"
#include "core/active_real.hpp"

namespace zadezozad::cashflows {

// A leg's value or annuity as handed to a caller: a coupon can be finite
// where it enters and still carry the sum (or a projected or discounted
// amount) past the largest double. Such a value is refused, in the words the
// swaps use, naming the term that overflowed (`npv`, `bpv`) and the leg's
// largest notional.
std::expected<ActiveReal, LegError> finite_leg_value(const ActiveReal& value, std::string_view term,
                                                     std::span<const ActiveReal> notionals);
std::expected<ActiveReal, LegError> finite_leg_value(const ActiveReal& value, std::string_view term,
                                                     double notional);

}  // namespace zadezozad::cashflows
