#include "cashflows/date_lag.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "statics/time/date_steps.hpp"

namespace zadezozad::cashflows {

namespace {

std::int64_t days_per_unit(LagUnit unit) {
    switch (unit) {
        case LagUnit::BusinessDays:
        case LagUnit::Days:
            return 1;
        case LagUnit::Weeks:
            return 7;
        case LagUnit::Months:
            return 31;
        case LagUnit::Years:
            return 366;
    }
    return 1;
}

std::int64_t days_per_unit(time::PeriodEnum unit) {
    switch (unit) {
        case time::PeriodEnum::Day:
            return 1;
        case time::PeriodEnum::Week:
            return 7;
        case time::PeriodEnum::Month:
            return 31;
        case time::PeriodEnum::Year:
            return 366;
        case time::PeriodEnum::Term:
            return 0;
    }
    return 1;
}

std::expected<void, LegError> check_count(std::int32_t count, std::int64_t span, bool business, bool has_calendar,
                                          std::string_view what) {
    if (!has_calendar) return std::unexpected(LegError::invalid(fmt::format("{} needs a calendar", what)));
    const std::int64_t limit = business ? kMaxLagBusinessDays : kMaxLagCalendarDays;
    if (std::llabs(static_cast<std::int64_t>(count)) * span > limit) {
        return std::unexpected(LegError::invalid(fmt::format(
            "{} of {} is out of range: at most {} {} either way", what, count, limit,
            business ? "business days" : "calendar days")));
    }
    return {};
}

}  // namespace

LegError date_step_error(std::string_view what, std::string_view reason) {
    return LegError::invalid(fmt::format("{} cannot be dated: {}", what, reason));
}

std::expected<void, LegError> check_lag(const DateLag& lag) {
    return check_count(lag.count, days_per_unit(lag.unit), lag.unit == LagUnit::BusinessDays,
                       lag.calendar != nullptr, "payment lag");
}

std::expected<void, LegError> check_lag(const ExDivLag& lag) {
    return check_count(lag.count, days_per_unit(lag.unit), false, lag.calendar != nullptr, "ex-dividend lag");
}

std::expected<Date, LegError> lagged_pay_date(Date accrual_end, const std::optional<DateLag>& lag) {
    if (!lag) return accrual_end;
    if (auto checked = check_lag(*lag); !checked) return std::unexpected(checked.error());
    const calendars::Calendar& calendar = *lag->calendar;
    if (lag->unit == LagUnit::BusinessDays) {
        auto moved = calendar.add_business_days(accrual_end, lag->count);
        if (!moved) return std::unexpected(date_step_error("payment date", moved.error().display()));
        return *moved;
    }
    const time::PeriodEnum unit = lag->unit == LagUnit::Days    ? time::PeriodEnum::Day
                                  : lag->unit == LagUnit::Weeks ? time::PeriodEnum::Week
                                  : lag->unit == LagUnit::Months ? time::PeriodEnum::Month
                                                                 : time::PeriodEnum::Year;
    auto stepped = time::add_period(accrual_end, lag->count, unit);
    if (!stepped) return std::unexpected(date_step_error("payment date", stepped.error().display()));
    auto adjusted = calendar.adjust(*stepped, lag->convention);
    if (!adjusted) return std::unexpected(date_step_error("payment date", adjusted.error().display()));
    return *adjusted;
}

std::expected<std::vector<Date>, LegError> lagged_pay_dates(std::span<const Date> schedule,
                                                           const std::optional<DateLag>& lag) {
    std::vector<Date> pay_dates;
    pay_dates.reserve(schedule.empty() ? 0 : schedule.size() - 1);
    for (std::size_t i = 1; i < schedule.size(); ++i) {
        auto pay = lagged_pay_date(schedule[i], lag);
        if (!pay) return std::unexpected(pay.error());
        pay_dates.push_back(*pay);
    }
    return pay_dates;
}

std::expected<Date, LegError> ex_dividend_date(Date pay_date, const ExDivLag& lag) {
    if (auto checked = check_lag(lag); !checked) return std::unexpected(checked.error());
    auto stepped = time::add_period(pay_date, -lag.count, lag.unit);
    if (!stepped) return std::unexpected(date_step_error("ex-dividend date", stepped.error().display()));
    auto adjusted = lag.calendar->adjust(*stepped, lag.convention);
    if (!adjusted) return std::unexpected(date_step_error("ex-dividend date", adjusted.error().display()));
    return *adjusted;
}

}  // namespace zadezozad::cashflows
