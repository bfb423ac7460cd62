#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "cashflows/leg_error.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::cashflows {

enum class LagUnit : std::uint8_t { BusinessDays, Days, Weeks, Months, Years };

// The offset of a payment date from its accrual end.
struct DateLag {
    calendars::CalendarHandle calendar;
    std::int32_t count = 0;
    time::BusinessDayConvention convention = time::BusinessDayConvention::Following;
    LagUnit unit = LagUnit::BusinessDays;
};

// The offset of an ex-dividend date back from its payment date, in calendar
// units (days, weeks, months or years), then adjusted.
struct ExDivLag {
    calendars::CalendarHandle calendar;
    std::int32_t count = 0;
    time::BusinessDayConvention convention = time::BusinessDayConvention::Following;
    time::PeriodEnum unit = time::PeriodEnum::Day;
};

// Lags are user input: a count beyond these bounds is refused before any
// date is stepped (ten years of business days, or of any calendar unit).
inline constexpr std::int32_t kMaxLagBusinessDays = 2'600;
inline constexpr std::int32_t kMaxLagCalendarDays = 3'660;

std::expected<void, LegError> check_lag(const DateLag& lag);
std::expected<void, LegError> check_lag(const ExDivLag& lag);

// The accrual end moved by the lag: business days on its calendar, or a
// calendar step adjusted under its convention; the end itself without one.
std::expected<Date, LegError> lagged_pay_date(Date accrual_end, const std::optional<DateLag>& lag);
// The pay date of every period of a schedule: each end after the first date, lagged.
std::expected<std::vector<Date>, LegError> lagged_pay_dates(std::span<const Date> schedule,
                                                           const std::optional<DateLag>& lag);
// The payment date moved back by the lag and adjusted.
std::expected<Date, LegError> ex_dividend_date(Date pay_date, const ExDivLag& lag);

// A calendar step that failed (it left the representable date range).
LegError date_step_error(std::string_view what, std::string_view reason);

}  // namespace zadezozad::cashflows
