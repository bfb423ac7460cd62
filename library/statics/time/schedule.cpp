#include "statics/time/schedule.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "statics/time/date_steps.hpp"

namespace zadezozad::time {
namespace {

using calendars::Calendar;
using calendars::CalendarError;

std::unexpected<CalendarError> too_long(Date start, Date end, std::int32_t n, PeriodEnum unit) {
    return std::unexpected(schedules::too_long(start, end, Period(n, unit)));
}

bool degenerate(std::int32_t n, PeriodEnum unit) { return n < 1 || unit == PeriodEnum::Term; }

// start + k x n units (sign +1) or end - k x n units (sign -1), each step taken
// from the anchor. None when the step leaves the date range or 32 bits: such a
// date lies beyond the other end of any schedule.
std::optional<Date> step(Date anchor, std::int64_t k, std::int32_t n, PeriodEnum unit, int sign) {
    const std::int64_t m = k * n * sign;
    if (m > std::numeric_limits<std::int32_t>::max() || m < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    auto d = add_period(anchor, static_cast<std::int32_t>(m), unit);
    if (!d) return std::nullopt;
    return *d;
}

// Regular dates strictly between start and end, walking from the start
// (forward) or from the end (backward, returned in descending order). With a
// calendar, each step is replaced by its month's last business day and the
// walk stops when the step's month reaches the other end.
std::expected<std::vector<Date>, CalendarError> regular_dates(Date start, Date end, std::int32_t n, PeriodEnum unit,
                                                              bool forward, const Calendar* month_end) {
    std::vector<Date> out;
    for (std::int64_t k = 1;; ++k) {
        auto d = forward ? step(start, k, n, unit, +1) : step(end, k, n, unit, -1);
        if (!d) break;
        if (month_end) {
            const Date last = last_day_of_month(*d);
            if (forward ? last >= end : start >= last) break;
            auto eom = month_end->end_of_month(*d);
            if (!eom) return std::unexpected(eom.error());
            out.push_back(*eom);
        } else {
            if (forward ? *d >= end : *d <= start) break;
            out.push_back(*d);
        }
        if (out.size() + 2 > Schedule::kMaxDates) return too_long(start, end, n, unit);
    }
    return out;
}

std::expected<std::vector<Date>, CalendarError> grid(Date start, Date end, std::int32_t n, PeriodEnum unit,
                                                     StubPeriodType stub, const Calendar* month_end) {
    if (degenerate(n, unit)) return std::vector<Date>{start, end};
    const bool forward = stub == StubPeriodType::ShortFinal || stub == StubPeriodType::LongFinal;
    auto inner = regular_dates(start, end, n, unit, forward, month_end);
    if (!inner) return std::unexpected(inner.error());
    std::vector<Date> g;
    g.reserve(inner->size() + 2);
    g.push_back(start);
    if (forward) {
        g.insert(g.end(), inner->begin(), inner->end());
    } else {
        g.insert(g.end(), inner->rbegin(), inner->rend());
    }
    g.push_back(end);
    // A long stub merges the irregular period into its neighbour, whether or
    // not the end fell on the grid.
    if (g.size() > 2) {
        if (stub == StubPeriodType::LongFinal) g.erase(g.end() - 2);
        if (stub == StubPeriodType::LongInitial) g.erase(g.begin() + 1);
    }
    return g;
}

// The latest 20 March, June, September or December on or before the date.
// Early in year 1 there is none; the message names the date the caller gave.
std::expected<Date, CalendarError> cds_start(Date date) {
    auto [y, m, d] = date.ymd();
    if (m % 3 != 0 || d < 20) m = m - m % 3 - (m % 3 == 0 ? 3 : 0);
    if (m == 0) {
        m = 12;
        --y;
    }
    auto start = Date::from_ymd(y, m, 20);
    if (!start) {
        return std::unexpected(CalendarError{
            CalendarError::Kind::DateArithmetic,
            fmt::format("no CDS date (20 March, June, September or December) on or before the effective date {}",
                        date.to_string())});
    }
    return *start;
}

Date roll_date(Date d, RollConvention roll) {
    auto on_day = [&](unsigned day) {
        const YearMonthDay c = d.ymd();
        return *Date::from_ymd(c.year, c.month, std::min(day, days_in_month(c.year, c.month)));
    };
    switch (roll.tag()) {
        case RollConvention::DayOfMonth: return on_day(roll.day());
        case RollConvention::Eom: return last_day_of_month(d);
        case RollConvention::Imm20: return on_day(20);
        case RollConvention::Imm:
        case RollConvention::Frn:
        case RollConvention::None: return d;
    }
    return d;
}

}  // namespace

namespace schedules {

CalendarError too_long(Date start, Date end, Period step) {
    return CalendarError{CalendarError::Kind::ScheduleTooLong,
                         fmt::format("from {} to {} every {}", start.to_string(), end.to_string(), step.to_string())};
}

std::expected<std::vector<Date>, CalendarError> generate_forward(Date start, Date end, std::int32_t multiplier,
                                                                 PeriodEnum unit, StubPeriodType stub) {
    const StubPeriodType forward = stub == StubPeriodType::LongFinal ? StubPeriodType::LongFinal : StubPeriodType::ShortFinal;
    return grid(start, end, multiplier, unit, forward, nullptr);
}

}  // namespace schedules

std::expected<Schedule, CalendarError> Schedule::generate(Date start, Date end, const Calendar& calendar,
                                                          const ScheduleRules& rules) {
    const std::int32_t n = rules.tenor.multiplier();
    const PeriodEnum unit = rules.tenor.unit();
    RollConvention roll = rules.roll;
    // Month-end anchoring is a rule of month and year tenors; a weekly or
    // daily schedule keeps its own step.
    const bool end_of_month = rules.end_of_month && (unit == PeriodEnum::Month || unit == PeriodEnum::Year);

    std::expected<std::vector<Date>, CalendarError> g;
    if (rules.cds_rule) {
        auto moved = cds_start(start);
        if (!moved) return std::unexpected(moved.error());
        start = *moved;
        roll = RollConvention::Imm20;
        g = schedules::generate_forward(start, end, n, unit, rules.stub);
    } else if (end_of_month) {
        const bool forward = rules.stub == StubPeriodType::ShortFinal || rules.stub == StubPeriodType::LongFinal;
        const bool anchored = calendar.is_month_end_anchor(forward ? start : end);
        g = grid(start, end, n, unit, rules.stub, anchored ? &calendar : nullptr);
    } else {
        g = grid(start, end, n, unit, rules.stub, nullptr);
    }
    if (!g) return std::unexpected(g.error());
    std::vector<Date>& dates = *g;

    if (rules.cds_rule || !end_of_month) {
        for (std::size_t i = 1; i + 1 < dates.size(); ++i) dates[i] = roll_date(dates[i], roll);
    }

    for (std::size_t i = 0; i < dates.size(); ++i) {
        const bool last = i + 1 == dates.size();
        const BusinessDayConvention c = last && rules.last_convention ? *rules.last_convention : rules.convention;
        auto adjusted = calendar.adjust(dates[i], c);
        if (!adjusted) return std::unexpected(adjusted.error());
        dates[i] = *adjusted;
    }
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    return Schedule(std::move(dates));
}

}  // namespace zadezozad::time
