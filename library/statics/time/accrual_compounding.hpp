#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/vocabulary.hpp"

namespace zadezozad::time {

// How realised accrual is composed within one coupon: (1 + r t) simply,
// (1 + r)^t compounded annually, or exp(r t) continuously. Not the rate
// quotation convention of curves, whose members come in another order.
enum class AccrualCompounding : std::uint8_t { Simple, Compounded, Continuous };

std::string_view code(AccrualCompounding compounding);
std::expected<AccrualCompounding, core::VocabularyParseError> parse_accrual_compounding(std::string_view text);

}  // namespace zadezozad::time
