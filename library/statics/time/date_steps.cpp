#include "statics/time/date_steps.hpp"

#include <limits>

namespace zadezozad::time {
namespace {

// Steps are defined on 32-bit day and month counts: a week or year count whose
// day or month count leaves that range is refused even where the date would fit.
bool fits_i32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::unexpected<DateError> overflow() { return std::unexpected(DateError{DateError::Kind::Overflow, {}}); }

}  // namespace

std::expected<Date, DateError> add_period(Date date, std::int32_t multiplier, PeriodEnum unit) {
    const std::int64_t n = multiplier;
    switch (unit) {
        case PeriodEnum::Day: return date.add_days(n);
        case PeriodEnum::Week:
            if (!fits_i32(7 * n)) return overflow();
            return date.add_days(7 * n);
        case PeriodEnum::Month: return date.add_months(n);
        case PeriodEnum::Year:
            if (!fits_i32(12 * n)) return overflow();
            return date.add_months(12 * n);
        case PeriodEnum::Term: return date;
    }
    return date;
}

std::expected<Date, DateError> add_period(Date date, const Period& period) {
    return add_period(date, period.multiplier(), period.unit());
}

Date last_day_of_month(Date date) { return date.last_day_of_month(); }

}  // namespace zadezozad::time
