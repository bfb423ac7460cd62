#include "statics/time/regular_period.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "statics/time/date_steps.hpp"

namespace zadezozad::time {

namespace {

bool months_based(const Period& tenor) {
    return tenor.multiplier() >= 1 && (tenor.unit() == PeriodEnum::Month || tenor.unit() == PeriodEnum::Year);
}

bool month_end(Date date) { return date == date.last_day_of_month(); }

// Whether `boundary` stands for the nominal date `nominal`: the date itself,
// or the business day a holiday's coupon rolls to either way.
bool stands_for(Date boundary, Date nominal, const calendars::Calendar& calendar) {
    if (boundary == nominal) return true;
    if (calendar.is_business_day(nominal)) return false;
    for (const auto convention : {BusinessDayConvention::Following, BusinessDayConvention::Preceding}) {
        if (auto rolled = calendar.adjust(nominal, convention); rolled && *rolled == boundary) return true;
    }
    return false;
}

// How many days each end of a stated period may sit from its nominal date:
// a week for month-based tenors (a holiday run rolls no further), less than
// half a tenor of days or weeks, so that a period of the next length never
// passes for one of this.
std::int64_t roll_tolerance(const Period& tenor) {
    if (months_based(tenor)) return 7;
    const std::int64_t days =
        tenor.unit() == PeriodEnum::Week ? 7 * static_cast<std::int64_t>(tenor.multiplier()) : tenor.multiplier();
    return std::clamp<std::int64_t>((days - 1) / 2, 0, 7);
}

// Whether either end of [start, end] is one tenor from the other, months
// clamped, each end allowed to `match` the stepped date.
template <class Match>
bool one_tenor_apart(Date start, Date end, const Period& tenor, Match match) {
    if (!(start < end)) return false;
    const auto back = step_on_cycle(end, -1, tenor, false);
    const auto on = step_on_cycle(start, 1, tenor, false);
    return (back && match(start, *back)) || (on && match(end, *on));
}

}  // namespace

std::optional<Date> step_on_cycle(Date anchor, std::int64_t count, const Period& tenor, bool end_of_month) {
    const std::int64_t n = count * tenor.multiplier();
    if (n > std::numeric_limits<std::int32_t>::max() || n < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    auto date = add_period(anchor, static_cast<std::int32_t>(n), tenor.unit());
    if (!date) return std::nullopt;
    if (end_of_month && months_based(tenor) && month_end(anchor)) return date->last_day_of_month();
    return *date;
}

bool one_regular_period(Date start, Date end, const Period& tenor, const calendars::Calendar& calendar,
                        const std::optional<Cycle>& cycle) {
    if (cycle) {
        if (!(start < end)) return false;
        const auto nominal = step_on_cycle(cycle->anchor, -cycle->tenors, tenor, cycle->end_of_month);
        return nominal && stands_for(start, *nominal, calendar);
    }
    return one_tenor_apart(start, end, tenor,
                           [&](Date boundary, Date nominal) { return stands_for(boundary, nominal, calendar); });
}

bool about_one_regular_period(Date start, Date end, const Period& tenor) {
    const std::int64_t tolerance = roll_tolerance(tenor);
    return one_tenor_apart(start, end, tenor, [&](Date a, Date b) { return std::llabs(a - b) <= tolerance; });
}

}  // namespace zadezozad::time
