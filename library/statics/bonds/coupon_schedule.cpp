#include "statics/bonds/coupon_schedule.hpp"

#include <algorithm>
#include <memory>

#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::bonds {

namespace {

const calendars::CalendarHandle& null_calendar() {
    static const calendars::CalendarHandle calendar = std::make_shared<calendars::NullCalendar>();
    return calendar;
}

std::int64_t effective_step(std::uint16_t step_days) { return step_days <= 1 ? 1 : step_days; }

}  // namespace

std::expected<std::vector<Date>, calendars::CalendarError> generated_coupon_dates(Date issue, Date maturity,
                                                                                  time::Frequency frequency,
                                                                                  const calendars::Calendar& calendar,
                                                                                  bool end_of_month) {
    if (frequency.tag() == time::Frequency::Once) return std::vector<Date>{issue, maturity};
    time::ScheduleRules rules;
    rules.tenor = frequency.tenor();
    rules.convention = time::BusinessDayConvention::Following;
    rules.roll = time::RollConvention::None;
    rules.stub = time::StubPeriodType::ShortInitial;
    rules.end_of_month = end_of_month;
    auto schedule = time::Schedule::generate(issue, maturity, calendar, rules);
    if (!schedule) return std::unexpected(std::move(schedule.error()));
    return schedule->dates();
}

std::expected<void, calendars::CalendarError> check_day_step_length(Date issue, Date maturity,
                                                                    std::uint16_t step_days) {
    const std::int64_t step = effective_step(step_days);
    const std::int64_t span = maturity - issue;
    // The chain holds issue, maturity and every step strictly between them.
    const std::int64_t dates = span <= 0 ? 1 : (span + step - 1) / step + 1;
    if (dates > static_cast<std::int64_t>(time::Schedule::kMaxDates)) {
        return std::unexpected(
            time::schedules::too_long(issue, maturity, time::Period(static_cast<std::int32_t>(step), time::PeriodEnum::Day)));
    }
    return {};
}

std::expected<std::vector<Date>, calendars::CalendarError> day_step_coupon_dates(Date issue, Date maturity,
                                                                                 std::uint16_t step_days) {
    if (auto checked = check_day_step_length(issue, maturity, step_days); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const std::int64_t step = effective_step(step_days);
    std::vector<Date> dates{maturity};
    // Serial arithmetic never leaves the range: every date stays between
    // issue and maturity.
    for (std::int64_t serial = maturity.serial() - step; serial > issue.serial(); serial -= step) {
        dates.push_back(Date::from_serial(serial).value());
    }
    if (issue < maturity) dates.push_back(issue);
    std::reverse(dates.begin(), dates.end());
    return dates;
}

std::expected<std::vector<Date>, calendars::CalendarError> nominal_coupon_dates(const BondStatic& bond) {
    if (bond.schedule_override) return *bond.schedule_override;
    if (bond.coupon_step_days) return day_step_coupon_dates(bond.issue, bond.maturity, *bond.coupon_step_days);
    return generated_coupon_dates(bond.issue, bond.maturity, bond.payment_frequency, *null_calendar(),
                                  bond.end_of_month);
}

calendars::CalendarHandle settlement_centre_calendar(std::string_view currency) {
    const auto code = time::Currency::from_str(currency);
    if (!code) return null_calendar();
    const auto centre = code->settlement_center();
    return centre ? calendars::jurisdictions::calendar_for(*centre) : null_calendar();
}

}  // namespace zadezozad::bonds
