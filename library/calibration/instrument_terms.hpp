#pragma once

// The pieces of a helper's instrument terms (RateHelper::instrument_terms):
// texts that compare equal exactly when the pieces do.

#include <span>
#include <string>

#include "statics/time/date.hpp"

namespace zadezozad::calibration {

// Each date with the amount or year fraction beside it ("-" past the end of
// `values`), every double written so that it reads back to itself.
std::string schedule_terms(std::span<const Date> dates, std::span<const double> values);

}  // namespace zadezozad::calibration
