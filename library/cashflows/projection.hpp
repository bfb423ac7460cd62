#pragma once

#include <expected>
#include <optional>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::cashflows {

// A projection end date and the projection curve's discount factor there,
// offered to the next coupon of a leg: abutting periods then ask the curve
// once per boundary.
struct Carry {
    Date date;
    ActiveReal factor;
};

struct RateWithCarry {
    ActiveReal rate;
    std::optional<Carry> carry;  // present only when the rate was projected
};

// The curve's discount factor at `date`, taken from the carry when it is
// dated there.
ActiveReal discount_or_carry(const curves::YieldCurve& curve, Date date, const std::optional<Carry>& carry);

struct ProjectedForward {
    ActiveReal forward;
    Carry carry;
};

// The simple forward (DF(s) / DF(e) - 1) / tau over [start, end], with both
// ends clamped to the curve's reference date: a period under way projects
// from the reference date, one wholly in the past projects 0. A coupon whose
// past reset is missing takes reference_date_fixing instead. `tau` is the unclamped period's year fraction; the
// forward is 0 when it is not positive.
ProjectedForward project_forward(const curves::YieldCurve& curve, Date start, Date end, double tau,
                                 const std::optional<Carry>& carry);

// The fixing of `index` on `curve`'s reference date, projected: the simple
// forward over the period a fixing of that day is the rate for, in the
// index's day count. This is what a past reset the store lacks is taken at
// when it may be projected: the curve reaches back no further, and a forward
// clamped to its date would accrue the elapsed days at nothing. 0 over a
// period of no length; refused when the index's calendar cannot date it.
std::expected<ActiveReal, calendars::CalendarError> reference_date_fixing(const indices::IborIndex& index,
                                                                           const curves::YieldCurve& curve);

// The same for a reset whose index is known only by its key: the forward
// over a period as long as `start`..`end` from the curve's reference date,
// in `day_count`; nothing when that period ends past the last date.
std::optional<ActiveReal> reference_date_fixing(const curves::YieldCurve& curve, Date start, Date end,
                                 time::DayCountFraction day_count);

}  // namespace zadezozad::cashflows
