#pragma once

// The pieces of a helper's instrument terms (RateHelper::instrument_terms):
// texts that compare equal exactly when the pieces do.

#include <optional>
#include <span>
#include <string>

#include "statics/time/date.hpp"

namespace zadezozad::calibration {

// Each date with the amount or year fraction beside it, every double written
// so that it reads back to itself.
std::string schedule_terms(std::span<const Date> dates, std::span<const double> values);

// The date, or "-" for none.
std::string optional_date_terms(const std::optional<Date>& date);

}  // namespace zadezozad::calibration
