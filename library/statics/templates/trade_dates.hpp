#pragma once

// The dates of a trade from a template: where it starts (spot from the trade
// date), where it ends (a tenor on from the start) and the boundary dates of
// its legs. The product builder and the curve helpers lowered from a recipe
// both date their instruments here, so a quote a curve was calibrated to is
// the product a user builds from the same template and tenor.

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "statics/calendars/calendar.hpp"
#include "statics/calendars/calendar_error.hpp"
#include "statics/templates/fra_template.hpp"
#include "statics/templates/future_template.hpp"
#include "statics/templates/meeting_ois_template.hpp"
#include "statics/templates/ois_template.hpp"
#include "statics/templates/swap_template.hpp"
#include "statics/templates/tenor_basis_template.hpp"
#include "statics/templates/xccy_swap_template.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/date.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/period.hpp"
#include "statics/time/roll_convention.hpp"

namespace zadezozad::templates {

// The spot date of a trade on `trade_date`. A lag in days counts that many
// business days after the trade date, also from a holiday (a Good Friday
// trade with a two-day lag settles on the second business day after it, not
// two days after the next business day); a zero lag rolls a holiday forward.
// A lag in another unit is a calendar step under `convention`.
std::expected<Date, calendars::CalendarError> spot_date(Date trade_date, time::Period lag,
                                                        const calendars::CalendarHandle& calendar,
                                                        time::BusinessDayConvention convention);

// `start` advanced by `tenor` on the calendar under the convention, without
// the end-of-month rule.
std::expected<Date, calendars::CalendarError> tenor_end(Date start, time::Period tenor,
                                                        const calendars::Calendar& calendar,
                                                        time::BusinessDayConvention convention);

// Where a swap from a template starting on `start` ends: a tenor on under the
// convention. A template that rolls on month ends ends a swap started on a
// month's last business day on the last business day of its tenor's month,
// as its coupon dates roll and as the market quotes it; any other swap ends
// `tenor_end` on.
std::expected<Date, calendars::CalendarError> swap_termination(Date start, time::Period tenor,
                                                               const calendars::Calendar& calendar,
                                                               time::BusinessDayConvention convention,
                                                               bool end_of_month);

// The calendars a template's swaps are dated on. A swap whose floating leg
// compounds an overnight index settles on the days the index is published as
// well as on its own business days: its spot lag counts, its schedule rolls
// and its payments lag on the template's calendars closed also on the index's
// publication calendar (a SOFR swap neither starts, rolls nor pays on Good
// Friday, a New York banking day). The template keeps its own calendars;
// where the index closes no day they keep open these are those calendars.
struct SwapCalendars {
    calendars::CalendarHandle schedule;
    calendars::CalendarHandle payment;
};
SwapCalendars swap_calendars(const OisTemplate& t);
// A term-rate swap is dated on its own calendars.
SwapCalendars swap_calendars(const SwapTemplate& t);
calendars::CalendarHandle swap_calendar(const MeetingOisTemplate& t);
// A leg of a cross-currency swap (its window is dated on the first leg's):
// the leg's calendar, closed also on the publication calendar of each
// overnight index a leg of the swap compounds.
calendars::CalendarHandle swap_calendar(const XccySwapTemplate& t, const XccyLegTemplate& leg);
// Whether a cross-currency swap's termination keeps the month-end rule
// (swap_termination): both legs roll on month ends. The legs share the
// termination, so a leg that does not roll on month ends keeps its plain
// tenor end and its regular last period.
bool swap_end_of_month(const XccySwapTemplate& t);
// A leg of a tenor basis swap (spot and maturity on the first leg's): the
// leg's calendar, closed also where an overnight index of either leg is not
// published.
calendars::CalendarHandle swap_calendar(const TenorBasisTemplate& t, const TenorBasisLeg& leg);

// A swap leg's adjusted boundary dates from `start` to `end`: generated
// forward from the start with a short final stub, rolled by `roll` (month
// ends kept when `end_of_month`), one period for `Once`. Whatever direction a
// template names, both legs of every swap are generated this way.
std::expected<std::vector<Date>, calendars::CalendarError> swap_leg_dates(Date start, Date end,
                                                                         time::Frequency frequency,
                                                                         const calendars::Calendar& calendar,
                                                                         time::BusinessDayConvention convention,
                                                                         time::RollConvention roll,
                                                                         bool end_of_month);

// The accrual start of an FRA traded on `trade_date`: spot by the index's
// fixing lag on its fixing calendar, moved on by `forward_start` when given
// (a step on the fixing calendar under the template's convention).
std::expected<Date, calendars::CalendarError> fra_start(const FraTemplate& fra, Date trade_date,
                                                        std::optional<time::Period> forward_start);
// The accrual end of an FRA starting on `start`: the end of the period the
// index's fixing for that start covers (the index's tenor, convention and
// month-end rule).
std::expected<Date, calendars::CalendarError> fra_end(const FraTemplate& fra, Date start);

// The end of a futures contract starting on `start`: an IMM-dated start (a
// third Wednesday) with a contract period of n months runs to the IMM date n
// months on, as the exchange's reference periods do; any other start runs
// one contract period on the template calendar under its convention.
std::expected<Date, calendars::CalendarError> future_end(const FutureTemplate& future, Date start);

}  // namespace zadezozad::templates
