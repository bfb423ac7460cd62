#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "statics/bonds/bond_static.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/calendars/calendar_error.hpp"
#include "statics/time/date.hpp"
#include "statics/time/frequency.hpp"

namespace zadezozad::bonds {

// Coupon boundaries generated backwards from maturity, so a broken period is
// the first one; dates roll Following on `calendar` (the null calendar keeps
// them nominal). `Once` is [issue, maturity].
std::expected<std::vector<Date>, calendars::CalendarError> generated_coupon_dates(Date issue, Date maturity,
                                                                                  time::Frequency frequency,
                                                                                  const calendars::Calendar& calendar,
                                                                                  bool end_of_month);

// A chain of exact `step_days`-day periods back from maturity (Turkish 91- and
// 182-day bonds); the broken period, if any, is the first. A step of 0 is 1.
// A chain longer than a generated schedule may be is refused as that one is,
// before any of it is built.
std::expected<std::vector<Date>, calendars::CalendarError> day_step_coupon_dates(Date issue, Date maturity,
                                                                                 std::uint16_t step_days);
std::expected<void, calendars::CalendarError> check_day_step_length(Date issue, Date maturity,
                                                                    std::uint16_t step_days);

// The nominal boundaries a fixed-rate static's bond accrues on: its explicit
// schedule, else its day-step chain, else generated on no calendar.
std::expected<std::vector<Date>, calendars::CalendarError> nominal_coupon_dates(const BondStatic& bond);

// The calendar of the currency's settlement centre, on which bonds in it
// settle and pay; every day a business day for a currency without one.
calendars::CalendarHandle settlement_centre_calendar(std::string_view currency);

}  // namespace zadezozad::bonds
