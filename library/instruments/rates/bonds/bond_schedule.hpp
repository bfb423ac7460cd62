#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "instruments/rates/bonds/bond_error.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"
#include "statics/time/frequency.hpp"

namespace zadezozad::instruments {

// Coupon boundaries generated backwards from maturity, so a broken period is
// the first one; dates roll Following on `calendar` (the null calendar keeps
// them nominal). `Once` is [issue, maturity].
std::expected<std::vector<Date>, BondError> build_schedule(Date issue, Date maturity, time::Frequency frequency,
                                                           const calendars::Calendar& calendar, bool end_of_month);

// A chain of exact `step_days`-day periods back from maturity (Turkish 91- and
// 182-day bonds); the broken period, if any, is the first. A step of 0 is 1.
// Refused when longer than a generated schedule may be.
std::expected<std::vector<Date>, BondError> build_day_step_schedule(Date issue, Date maturity,
                                                                    std::uint16_t step_days);

}  // namespace zadezozad::instruments
