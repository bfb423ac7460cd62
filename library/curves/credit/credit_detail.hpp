#pragma once

#include <expected>
#include <string_view>

#include "curves/credit/credit_curve_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves::credit_detail {

// The query guard of every survival curve: a date before the anchor is an
// error value naming the operation, never a crash.
inline std::expected<void, CreditCurveError> check_on_or_after(std::string_view operation, Date date, Date reference) {
    if (date < reference) return std::unexpected(CreditCurveError::before_reference(std::string(operation), date, reference));
    return {};
}

}  // namespace zadezozad::curves::credit_detail
