#include "statics/calendars/calendar.hpp"

#include <optional>

#include "core/panic.hpp"
#include "statics/time/date_steps.hpp"

namespace zadezozad::calendars {
namespace {

using Kind = CalendarError::Kind;

std::unexpected<CalendarError> fail(Kind kind) { return std::unexpected(CalendarError{kind, {}}); }

// The date one day later (dir = +1) or earlier (dir = -1); none past the ends
// of the date range.
std::optional<Date> step(Date d, int dir) {
    auto r = Date::from_serial(static_cast<std::int64_t>(d.serial()) + dir);
    if (!r) return std::nullopt;
    return *r;
}

// A date known to be in range by construction (between two valid dates).
Date in_range(std::int64_t serial) {
    auto r = Date::from_serial(serial);
    if (!r) panic("serial between two valid dates is valid");
    return *r;
}

bool same_month(Date a, Date b) { return a.year() == b.year() && a.month() == b.month(); }

template <class Test>
std::optional<Date> search(Date d, int dir, Test&& open) {
    while (!open(d)) {
        auto next = step(d, dir);
        if (!next) return std::nullopt;
        d = *next;
    }
    return d;
}

// Rolls a closed date under a convention for any open-day test: business
// days for adjust, settlement days for adjust_settlement. A search that
// runs off the date range counts as landing in another month, so the modified
// conventions fall back to the other direction before giving up.
template <class Test>
std::expected<Date, CalendarError> roll(Date date, BusinessDayConvention convention, Test&& open, Kind over,
                                        Kind under) {
    if (open(date)) return date;
    auto forward = [&] { return search(date, +1, open); };
    auto backward = [&] { return search(date, -1, open); };
    switch (convention.kind()) {
        case BusinessDayConvention::None: return date;
        case BusinessDayConvention::Following: {
            if (auto f = forward()) return *f;
            return fail(over);
        }
        case BusinessDayConvention::Preceding: {
            if (auto p = backward()) return *p;
            return fail(under);
        }
        case BusinessDayConvention::ModifiedFollowing: {
            auto f = forward();
            if (f && same_month(*f, date)) return *f;
            if (auto p = backward()) return *p;
            if (f) return *f;
            return fail(under);
        }
        case BusinessDayConvention::ModifiedPreceding: {
            auto p = backward();
            if (p && same_month(*p, date)) return *p;
            if (auto f = forward()) return *f;
            if (p) return *p;
            return fail(over);
        }
        case BusinessDayConvention::Nearest: {
            auto f = forward();
            auto p = backward();
            if (f && p) return (date - *p) < (*f - date) ? *p : *f;
            if (f) return *f;
            if (p) return *p;
            return fail(over);
        }
        case BusinessDayConvention::HalfMonthModifiedFollowing: {
            auto f = forward();
            const bool back = !f || !same_month(*f, date) || (date.day() <= 15 && f->day() >= 16);
            if (!back) return *f;
            if (auto p = backward()) return *p;
            if (f) return *f;
            return fail(under);
        }
    }
    panic("business-day convention is one of its seven kinds");
}

}  // namespace

std::expected<Date, CalendarError> Calendar::adjust(Date date, BusinessDayConvention convention) const {
    return roll(
        date, convention, [this](Date d) { return is_business_day(d); }, Kind::OverflowToBusinessDay,
        Kind::UnderflowToBusinessDay);
}

std::expected<Date, CalendarError> Calendar::advance(Date date, std::int32_t multiplier, PeriodEnum unit,
                                                     BusinessDayConvention convention, bool end_of_month) const {
    auto stepped = time::add_period(date, multiplier, unit);
    if (!stepped) return std::unexpected(CalendarError{Kind::DateArithmetic, stepped.error().display()});
    const bool months = unit == PeriodEnum::Month || unit == PeriodEnum::Year;
    if (end_of_month && months && is_month_end_anchor(date)) return this->end_of_month(*stepped);
    return adjust(*stepped, convention);
}

std::expected<Date, CalendarError> Calendar::end_of_month(Date date) const {
    return previous_business_day(time::last_day_of_month(date));
}

bool Calendar::is_end_of_month(Date date) const { return is_business_day(date) && is_month_end_anchor(date); }

bool Calendar::is_month_end_anchor(Date date) const {
    // On or after the month's last business day is the same as: no business
    // day later in the month. Scanning the few days up to the month end also
    // answers a month without any business day, where the backward search of
    // end_of_month would leave the month.
    const Date last = time::last_day_of_month(date);
    for (std::int64_t s = last.serial(); s > date.serial(); --s) {
        if (is_business_day(in_range(s))) return false;
    }
    return true;
}

std::expected<Date, CalendarError> Calendar::next_business_day(Date date) const {
    if (auto d = search(date, +1, [this](Date x) { return is_business_day(x); })) return *d;
    return fail(Kind::OverflowToBusinessDay);
}

std::expected<Date, CalendarError> Calendar::previous_business_day(Date date) const {
    if (auto d = search(date, -1, [this](Date x) { return is_business_day(x); })) return *d;
    return fail(Kind::UnderflowToBusinessDay);
}

std::expected<Date, CalendarError> Calendar::add_business_days(Date date, std::int64_t n) const {
    if (n == 0) return date;
    const int dir = n > 0 ? 1 : -1;
    // |n| without overflow for the smallest int64.
    std::uint64_t left = n > 0 ? static_cast<std::uint64_t>(n) : 0 - static_cast<std::uint64_t>(n);
    Date d = date;
    while (left > 0) {
        auto next = step(d, dir);
        if (!next) return fail(dir > 0 ? Kind::OverflowBusinessDays : Kind::UnderflowBusinessDays);
        d = *next;
        if (is_business_day(d)) --left;
    }
    return d;
}

std::int64_t Calendar::count_by_stepping(Date a, Date b) const {
    std::int64_t n = 0;
    for (std::int64_t s = a.serial(); s < b.serial(); ++s) {
        if (is_business_day(in_range(s))) ++n;
    }
    return n;
}

std::int64_t Calendar::business_days_between(Date start, Date end) const {
    return start < end ? count_by_stepping(start, end) : 0;
}

std::int64_t Calendar::business_days_between_inc(Date start, Date end, bool include_start,
                                                 bool include_end) const {
    if (start == end) return include_start && include_end && is_business_day(start) ? 1 : 0;
    if (start > end) return -business_days_between_inc(end, start, include_end, include_start);
    std::int64_t n = business_days_between(start, end);
    if (!include_start && is_business_day(start)) --n;
    if (include_end && is_business_day(end)) ++n;
    return n;
}

std::vector<Date> Calendar::holiday_list(Date start, Date end, bool include_weekends) const {
    std::vector<Date> out;
    for (std::int64_t s = start.serial(); s <= end.serial(); ++s) {
        const Date d = in_range(s);
        if (is_business_day(d)) continue;
        if (!include_weekends && is_weekend(d)) continue;
        out.push_back(d);
    }
    return out;
}

std::vector<Date> Calendar::business_day_list(Date start, Date end) const {
    std::vector<Date> out;
    for (std::int64_t s = start.serial(); s <= end.serial(); ++s) {
        const Date d = in_range(s);
        if (is_business_day(d)) out.push_back(d);
    }
    return out;
}

bool Calendar::is_settlement(Date date) const { return is_business_day(date); }

std::expected<Date, CalendarError> Calendar::adjust_settlement(Date date, BusinessDayConvention convention) const {
    auto open = [this](Date d) { return is_business_day(d) && is_settlement(d); };
    // Only three conventions keep their meaning; the rest settle as
    // ModifiedPreceding, so a settlement date is always a settlement day.
    BusinessDayConvention effective = BusinessDayConvention::ModifiedPreceding;
    switch (convention.kind()) {
        case BusinessDayConvention::Following:
        case BusinessDayConvention::ModifiedFollowing:
        case BusinessDayConvention::Preceding: effective = convention; break;
        default: break;
    }
    return roll(date, effective, open, Kind::OverflowToSettlementDay, Kind::UnderflowToSettlementDay);
}

}  // namespace zadezozad::calendars
