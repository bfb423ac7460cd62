#pragma once

// The pieces of a helper's instrument terms (RateHelper::instrument_terms):
// texts that compare equal exactly when the pieces do.

#include <span>
#include <string>
#include <string_view>

#include "statics/time/date.hpp"

namespace zadezozad::calibration {

// Each date with the amount or year fraction beside it ("-" past the end of
// `values`), every double written so that it reads back to itself.
std::string schedule_terms(std::span<const Date> dates, std::span<const double> values);

// A single-period instrument: its kind, the index it reads ("-" for none)
// and its accrual window with the window's year fraction.
std::string window_terms(std::string_view kind, std::string_view index, Date start, Date end, double tau);

}  // namespace zadezozad::calibration
