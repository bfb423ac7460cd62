#include "cashflows/payment_lag.hpp"

#include <utility>

namespace zadezozad::cashflows {

std::optional<DateLag> payment_lag_of(time::Period lag, calendars::CalendarHandle calendar) {
    if (lag.multiplier() == 0) return std::nullopt;
    DateLag out;
    out.calendar = std::move(calendar);
    out.count = lag.multiplier();
    switch (lag.unit()) {
        case time::PeriodEnum::Day: out.unit = LagUnit::BusinessDays; break;
        case time::PeriodEnum::Week: out.unit = LagUnit::Weeks; break;
        case time::PeriodEnum::Month: out.unit = LagUnit::Months; break;
        case time::PeriodEnum::Year: out.unit = LagUnit::Years; break;
        case time::PeriodEnum::Term: return std::nullopt;
    }
    return out;
}

}  // namespace zadezozad::cashflows
