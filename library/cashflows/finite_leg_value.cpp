#include "cashflows/finite_leg_value.hpp"

#include <cmath>

#include <fmt/format.h>

namespace zadezozad::cashflows {

std::expected<ActiveReal, LegError> finite_leg_value(const ActiveReal& value, std::string_view term,
                                                     std::span<const ActiveReal> notionals) {
    double largest = 0.0;
    for (const ActiveReal& n : notionals) {
        if (std::fabs(n.value()) > std::fabs(largest)) largest = n.value();
    }
    return finite_leg_value(value, term, largest);
}

std::expected<ActiveReal, LegError> finite_leg_value(const ActiveReal& value, std::string_view term,
                                                     double notional) {
    if (std::isfinite(value.value())) return value;
    return std::unexpected(LegError::invalid(
        fmt::format("notional {} overflows its valuation: the leg's {} is {}", notional, term, value.value())));
}

}  // namespace zadezozad::cashflows
