/*
 * Works out the dates of a trade from its template's conventions: spot, the end of a tenor, the
 * dates of a swap leg, and the periods of FRAs and futures. The swap_calendar functions supply
 * calendars that are also closed when an overnight index is not published, and the date functions
 * take a calendar as an argument or from the template. Failed date arithmetic comes back as a
 * CalendarError, while the explicit checks for a missing calendar panic.
 */
#include "statics/templates/trade_dates.hpp"

#include "core/panic.hpp"
#include "statics/calendars/joined_calendar.hpp"
#include "statics/calendars/settlement_lag.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/xccy_templates.hpp"
#include "statics/time/imm.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::templates {

// A lag in days goes through SettlementLag and any other unit through the calendar's advance. Only
// the second path uses `convention`: a lag of 2 days is given Following whatever the caller
// passes, while a lag of 1 month rolls by the caller's choice.
std::expected<Date, calendars::CalendarError> spot_date(Date trade_date, time::Period lag,
                                                        const calendars::CalendarHandle& calendar,
                                                        time::BusinessDayConvention convention) {
    if (!calendar) panic("a template has a calendar");
    if (lag.unit() == time::PeriodEnum::Day) {
        const calendars::SettlementLag settlement{nullptr, calendar, lag.multiplier(),
                                                  time::BusinessDayConvention::Following, false};
        return settlement.apply(trade_date);
    }
    return calendar->advance(trade_date, lag.multiplier(), lag.unit(), convention, false);
}

// Month-end handling is switched off here; swap_termination makes the same call but leaves that
// flag to the caller.
std::expected<Date, calendars::CalendarError> tenor_end(Date start, time::Period tenor,
                                                        const calendars::Calendar& calendar,
                                                        time::BusinessDayConvention convention) {
    return calendar.advance(start, tenor.multiplier(), tenor.unit(), convention, false);
}

std::expected<Date, calendars::CalendarError> swap_termination(Date start, time::Period tenor,
                                                               const calendars::Calendar& calendar,
                                                               time::BusinessDayConvention convention,
                                                               bool end_of_month) {
    return calendar.advance(start, tenor.multiplier(), tenor.unit(), convention, end_of_month);
}

// Both the schedule and the payment calendar are closed on days without an overnight fixing, so
// neither treats such a day as a business day.
SwapCalendars swap_calendars(const OisTemplate& t) {
    const calendars::CalendarHandle& published = t.index.fixing_calendar;
    return {calendars::closed_also_on(t.calendar, published),
            calendars::closed_also_on(t.payment_calendar_or_schedule(), published)};
}

// A term index adds no closures, so the template's calendars are returned as they stand.
SwapCalendars swap_calendars(const SwapTemplate& t) { return {t.calendar, t.payment_calendar_or_schedule()}; }

calendars::CalendarHandle swap_calendar(const MeetingOisTemplate& t) {
    return calendars::closed_also_on(t.calendar, t.index.fixing_calendar);
}

namespace {

// `calendar` closed also on the days the overnight index a registry code
// names is not published; a term index (or a code a user registration
// shadowed with another kind) leaves it as it is.
calendars::CalendarHandle closed_also_where_unpublished(calendars::CalendarHandle calendar, std::string_view code) {
    // Without a code there is no index to ask, so the lookup is skipped.
    if (code.empty()) return calendar;
    const auto index = indices::registry::lookup(code);
    const auto* overnight = index ? std::get_if<indices::OvernightIndex>(&*index) : nullptr;
    return overnight ? calendars::closed_also_on(calendar, overnight->fixing_calendar) : calendar;
}

}  // namespace

// Starts from the calendar of the leg asked for, then adds the closures of both legs' overnight
// indices, so a fixing holiday on one leg also closes the other. If the template's name yields no
// index codes, the leg's calendar is returned unchanged.
calendars::CalendarHandle swap_calendar(const XccySwapTemplate& t, const XccyLegTemplate& leg) {
    const auto codes = xccy::leg_index_codes(t.name);
    if (!codes) return leg.calendar;
    calendars::CalendarHandle calendar = leg.calendar;
    // The coupon kind is tested before the code is looked up, so a leg that is not overnight adds
    // no closures.
    if (t.first_leg.coupon.kind == XccyCoupon::Kind::Overnight) {
        calendar = closed_also_where_unpublished(calendar, codes->first);
    }
    if (t.second_leg.coupon.kind == XccyCoupon::Kind::Overnight) {
        calendar = closed_also_where_unpublished(calendar, codes->second);
    }
    return calendar;
}

// One flag serves the whole swap, so a single leg without the month-end rule turns it off for
// both.
bool swap_end_of_month(const XccySwapTemplate& t) { return t.first_leg.end_of_month && t.second_leg.end_of_month; }

// As with cross-currency swaps, both indices close the calendar of either leg. For an overnight
// index against a term index, only the overnight side adds days, but it adds them to both legs.
calendars::CalendarHandle swap_calendar(const TenorBasisTemplate& t, const TenorBasisLeg& leg) {
    return closed_also_where_unpublished(closed_also_where_unpublished(leg.calendar, t.first_leg.index_code),
                                         t.second_leg.index_code);
}

std::expected<std::vector<Date>, calendars::CalendarError> swap_leg_dates(Date start, Date end,
                                                                         time::Frequency frequency,
                                                                         const calendars::Calendar& calendar,
                                                                         time::BusinessDayConvention convention,
                                                                         time::RollConvention roll,
                                                                         bool end_of_month) {
    time::ScheduleRules rules;
    rules.tenor = frequency.tenor();
    rules.convention = convention;
    rules.roll = roll;
    rules.end_of_month = end_of_month;
    // A remainder shorter than one period goes at the end: 14 months of quarterly periods gives
    // four full ones and a last one of 2 months.
    rules.stub = time::StubPeriodType::ShortFinal;
    auto schedule = time::Schedule::generate(start, end, calendar, rules);
    if (!schedule) return std::unexpected(std::move(schedule.error()));
    return schedule->dates();
}

// Counts the index's fixing lag in days from the trade date to reach spot, then adds the forward
// start if there is one. With a lag of 2 and a forward start of 3 months, the period begins three
// months after the second-day spot date.
std::expected<Date, calendars::CalendarError> fra_start(const FraTemplate& fra, Date trade_date,
                                                        std::optional<time::Period> forward_start) {
    const calendars::CalendarHandle& calendar = fra.index.fixing_calendar;
    auto spot = spot_date(trade_date, time::Period(fra.index.fixing_lag, time::PeriodEnum::Day), calendar,
                          fra.business_day_convention);
    // Covers two cases at once: a failed spot date passes its error on, and without a forward
    // start spot itself is the answer.
    if (!spot || !forward_start) return spot;
    // Dereferencing the calendar relies on spot_date having already panicked on a null one.
    return tenor_end(*spot, *forward_start, *calendar, fra.business_day_convention);
}

std::expected<Date, calendars::CalendarError> fra_end(const FraTemplate& fra, Date start) {
    if (!fra.index.fixing_calendar) panic("an FRA index has a fixing calendar");
    // The FRA settles on the index's fixing for its start, so its period is
    // the one that fixing covers: on a month-end start the index's month-end
    // rule carries the end to a month end too.
    return indices::fixing_period_end(fra.index, start);
}

std::expected<Date, calendars::CalendarError> future_end(const FutureTemplate& future, Date start) {
    if (!future.calendar) panic("a future template has a calendar");
    const time::Period& period = future.contract_tenor;
    // The third Wednesday of the start's own month decides the branch. In a month that begins on a
    // Sunday that is the 18th, so a 3 month contract starting then takes the IMM end, while one
    // starting on the 19th goes to tenor_end.
    const bool imm_start = start == time::imm::third_wednesday(start.year(), start.month());
    // Periods in other units, and zero or negative months, are left to tenor_end even on an IMM
    // start.
    if (imm_start && period.unit() == time::PeriodEnum::Month && period.multiplier() > 0) {
        auto end = time::imm::imm_window_end(start, period.multiplier());
        // The IMM helper has its own error type, so its text is carried into a CalendarError and
        // callers handle just one kind.
        if (!end) return std::unexpected(calendars::CalendarError{calendars::CalendarError::Kind::DateArithmetic,
                                                                  end.error().display()});
        return *end;
    }
    return tenor_end(start, period, *future.calendar, future.business_day_convention);
}

}  // namespace zadezozad::templates
