#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "statics/calendars/calendar_error.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::calendars {

using time::BusinessDayConvention;
using time::PeriodEnum;

// Monday = 0 .. Sunday = 6: the bit of the date's weekday in a weekend mask.
inline int weekday_index(Date d) { return static_cast<int>(d.weekday()); }

// A business-day calendar. Every date rule that depends on business days goes
// through this interface; implementations are immutable and shared between
// threads through `CalendarHandle`. The three tests (`is_weekend`,
// `is_holiday`, `is_business_day`) and `is_settlement` carry a calendar's
// identity; the other operations have common definitions built on them, which
// an implementation overrides only to answer faster.
//
// Searches that would step past the first or last representable date report
// that as an error value instead of failing; no financial date comes near it.
class Calendar {
public:
    virtual ~Calendar() = default;

    virtual std::string_view name() const = 0;
    virtual bool is_weekend(Date date) const = 0;
    virtual bool is_holiday(Date date) const = 0;
    virtual bool is_business_day(Date date) const = 0;

    virtual std::expected<Date, CalendarError> adjust(Date date, BusinessDayConvention convention) const;
    // The date stepped by multiplier x unit, then rolled. With `end_of_month`
    // set, a Month or Year step from a date that anchors its month's end lands
    // on the last business day of the target month instead.
    virtual std::expected<Date, CalendarError> advance(Date date, std::int32_t multiplier, PeriodEnum unit,
                                                       BusinessDayConvention convention, bool end_of_month) const;
    // The last business day of the date's month.
    virtual std::expected<Date, CalendarError> end_of_month(Date date) const;
    // A business day that is the last of its month.
    virtual bool is_end_of_month(Date date) const;
    // On or after the month's last business day (closed days after it too).
    virtual bool is_month_end_anchor(Date date) const;
    virtual std::expected<Date, CalendarError> next_business_day(Date date) const;
    virtual std::expected<Date, CalendarError> previous_business_day(Date date) const;
    // n = 0 returns the date even when closed; otherwise the n-th business day
    // after (before, for n < 0) the date, the date itself not counted.
    virtual std::expected<Date, CalendarError> add_business_days(Date date, std::int64_t n) const;
    // Business days in [start, end); 0 when end is not after start.
    virtual std::int64_t business_days_between(Date start, Date end) const;
    virtual std::int64_t business_days_between_inc(Date start, Date end, bool include_start,
                                                   bool include_end) const;
    // Closed days of [start, end], weekend days only when asked for.
    virtual std::vector<Date> holiday_list(Date start, Date end, bool include_weekends) const;
    virtual std::vector<Date> business_day_list(Date start, Date end) const;
    // A settlement day is a business day that settlement may also land on;
    // only linked calendars tell the two apart.
    virtual bool is_settlement(Date date) const;
    // Rolls onto a settlement day: Following and ModifiedFollowing forward,
    // Preceding backward, every other convention as ModifiedPreceding.
    virtual std::expected<Date, CalendarError> adjust_settlement(Date date, BusinessDayConvention convention) const;

protected:
    Calendar() = default;
    Calendar(const Calendar&) = default;
    Calendar& operator=(const Calendar&) = default;

    // Business days in [a, b) by stepping, for a before b; the fallback of the
    // counting operations and of days outside a precomputed horizon.
    std::int64_t count_by_stepping(Date a, Date b) const;
};

using CalendarHandle = std::shared_ptr<const Calendar>;

}  // namespace zadezozad::calendars
