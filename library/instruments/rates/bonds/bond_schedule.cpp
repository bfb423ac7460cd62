#include "instruments/rates/bonds/bond_schedule.hpp"

#include "statics/bonds/coupon_schedule.hpp"

namespace zadezozad::instruments {

std::expected<std::vector<Date>, BondError> build_schedule(Date issue, Date maturity, time::Frequency frequency,
                                                           const calendars::Calendar& calendar, bool end_of_month) {
    auto dates = bonds::generated_coupon_dates(issue, maturity, frequency, calendar, end_of_month);
    if (!dates) {
        return std::unexpected(BondError::invalid_text("schedule from " + issue.to_string() + " to " +
                                                       maturity.to_string() + ": " + dates.error().display()));
    }
    return std::move(*dates);
}

std::expected<std::vector<Date>, BondError> build_day_step_schedule(Date issue, Date maturity,
                                                                    std::uint16_t step_days) {
    auto dates = bonds::day_step_coupon_dates(issue, maturity, step_days);
    if (!dates) return std::unexpected(BondError::invalid_text(dates.error().display()));
    return std::move(*dates);
}

}  // namespace zadezozad::instruments
