#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"
#include "statics/time/roll_convention.hpp"
#include "statics/time/stub_period_type.hpp"

namespace zadezozad::time {

// What a schedule is generated from besides its two end dates.
struct ScheduleRules {
    Period tenor;
    BusinessDayConvention convention = BusinessDayConvention::ModifiedFollowing;
    RollConvention roll = RollConvention::None;
    StubPeriodType stub = StubPeriodType::ShortFinal;
    // Month-end anchored generation: from a start (or, backward, an end) that
    // anchors its month end, every regular date is its month's last business
    // day and no roll is applied. Month and year tenors only; day and week
    // tenors ignore it.
    bool end_of_month = false;
    // The convention of the last date only; none applies `convention`.
    std::optional<BusinessDayConvention> last_convention;
    // The standard CDS date rule: the start moves back to the latest 20 March,
    // June, September or December, dates roll to the 20th, generation is
    // forward whatever the stub.
    bool cds_rule = false;
};

// The adjusted boundary dates of a schedule, ascending, without equal
// neighbours. Period i runs from date i to date i + 1.
class Schedule {
public:
    // A schedule of more than kMaxDates dates is refused: the length is the
    // caller's to choose (a daily tenor over centuries) and the work and memory
    // grow with it.
    static constexpr std::size_t kMaxDates = 100'000;

    // Fails only when a date would leave the representable range or the
    // schedule would be longer than kMaxDates.
    static std::expected<Schedule, calendars::CalendarError> generate(Date start, Date end,
                                                                      const calendars::Calendar& calendar,
                                                                      const ScheduleRules& rules);

    const std::vector<Date>& dates() const { return dates_; }
    std::size_t size() const { return dates_.size(); }
    Date operator[](std::size_t i) const { return dates_[i]; }
    auto begin() const { return dates_.begin(); }
    auto end() const { return dates_.end(); }

private:
    explicit Schedule(std::vector<Date> dates) : dates_(std::move(dates)) {}
    std::vector<Date> dates_;
};

namespace schedules {

// The refusal of a schedule from `start` to `end` stepping `step` that would
// hold more than Schedule::kMaxDates dates.
calendars::CalendarError too_long(Date start, Date end, Period step);

// The unadjusted forward grid: start, start + k x tenor (each step from the
// start) while before the end, then the end; a LongFinal stub merges the last
// two periods. A tenor below one unit, or a term, gives [start, end].
std::expected<std::vector<Date>, calendars::CalendarError> generate_forward(Date start, Date end,
                                                                            std::int32_t multiplier, PeriodEnum unit,
                                                                            StubPeriodType stub);

}  // namespace schedules
}  // namespace zadezozad::time
