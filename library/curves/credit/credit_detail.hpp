#pragma once

#include <expected>
#include <string_view>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/credit/credit_curve_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves::credit_detail {

// A parameter keeps its value and takes a new slot on the active tape, even
// when it already has one: a slot from an earlier recording means nothing now.
inline ActiveReal register_fresh(const ActiveReal& x) {
    return ActiveReal::on_slot(x.value(), active_tape().register_input());
}

inline std::expected<void, CreditCurveError> check_on_or_after(std::string_view operation, Date date, Date reference) {
    if (date < reference) return std::unexpected(CreditCurveError::before_reference(std::string(operation), date, reference));
    return {};
}

}  // namespace zadezozad::curves::credit_detail
