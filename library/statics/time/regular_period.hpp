#pragma once

#include <cstdint>
#include <optional>

#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::time {

// A coupon schedule's own cycle: where its regular periods fall. Every reader
// of "one regular period" (generated and stated schedules, the day count's
// reference period, the checks a stated schedule passes) asks here, so a
// month-end note's 31 August to 29 February is one period wherever it is read.

// The date `count` tenors from `anchor`, each step taken from the anchor:
// months clamped to the target month's end, and on an end-of-month cycle
// (`end_of_month` set and `anchor` its month's last day) that month's last
// day. None when the step leaves the date range.
std::optional<Date> step_on_cycle(Date anchor, std::int64_t count, const Period& tenor, bool end_of_month);

// Whether [start, end] is one regular period of `tenor`: either end one tenor
// from the other, months clamped to the target month's end. Two month ends a
// tenor of whole months apart always pass (the step from the longer month
// clamps onto the shorter one's end), so a month-end cycle's 31 August to
// 29 February to 31 August is regular with or without an end-of-month flag.
// Either end may be the business day its nominal date rolls to on `calendar`.
//
// A generated schedule knows its cycle: the date it was generated back from.
// Its first period is regular exactly when it starts on that cycle, so an
// issue on 31 January of a note stepping back from the 30th is a stub even
// though one month on from it is 29 February.
struct Cycle {
    Date anchor;         // the date the schedule steps back from
    std::int64_t tenors;  // how many tenors before `anchor` the period starts
    bool end_of_month = false;
};
bool one_regular_period(Date start, Date end, const Period& tenor, const calendars::Calendar& calendar,
                        const std::optional<Cycle>& cycle = std::nullopt);

// Whether [start, end] is one regular period of `tenor` once each end is
// allowed to have rolled a few days on a calendar not known here: the test a
// stated schedule's middle periods pass, whatever centre it was rolled on.
bool about_one_regular_period(Date start, Date end, const Period& tenor);

}  // namespace zadezozad::time
