/*
 * Turns a template's conventions and a spec's deal terms into dated interest-rate instruments. A
 * build refuses bad terms, fixes a start date, derives the end from it and passes the dates to the
 * instrument's constructor or create function. The swap families share swap_start_and_maturity,
 * schedule and with_terms, while the FRA, the future and the meeting swap place their ends by
 * their own rules and use the tenor only as a check. Errors return through std::expected at the
 * first failing step, so later steps can dereference earlier results. The valuation date comes in
 * as a parameter; meeting dates and the future's index are looked up in seeded tables.
 */
#include "products/rate_builds.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cashflows/payment_lag.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/meeting_schedule.hpp"
#include "statics/templates/trade_dates.hpp"

namespace zadezozad::products {

namespace {

using instruments::InstrumentError;
using time::BusinessDayConvention;
using time::Period;

// The period named in the error need not be the deal's tenor: callers also pass a spot lag, a
// forward start, a contract tenor or an index tenor.
std::unexpected<ProductError> invalid_tenor(const Period& period) {
    return std::unexpected(ProductError::invalid_tenor(period.to_string()));
}

// Only the display text of the instrument's refusal survives; its error type does not reach the
// caller.
std::unexpected<ProductError> invalid_build(const InstrumentError& error) {
    return std::unexpected(ProductError::invalid_build(error.display()));
}

// `date` moved by a positive period (zero allowed when `allow_zero`); a date
// beyond the calendar's range names the period.
std::expected<Date, ProductError> advance(const calendars::Calendar& calendar, Date date, const Period& period,
                                          BusinessDayConvention convention, bool allow_zero = false) {
    // The sign is tested before the date is moved. A zero period that is allowed still goes
    // through tenor_end under the convention, and a negative one is refused even with
    // `allow_zero`.
    if (period.multiplier() < 0 || (period.multiplier() == 0 && !allow_zero)) return invalid_tenor(period);
    auto moved = templates::tenor_end(date, period, calendar, convention);
    if (!moved) return invalid_tenor(period);
    return *moved;
}

// Where a product starts: the effective date verbatim; else spot by the lag
// (business days through a settlement lag, any other unit as a calendar step),
// moved by the forward start when one is set.
std::expected<Date, ProductError> product_start(const BuildSpec& spec, Date valuation_date, const Period& spot_lag,
                                                const calendars::CalendarHandle& calendar,
                                                BusinessDayConvention convention) {
    // An effective date wins outright: neither the spot lag nor the forward start is read, and a
    // holiday is not adjusted here.
    if (spec.effective_date) return *spec.effective_date;
    // Zero has to pass this test, because future_window asks for a lag of zero days.
    if (spot_lag.multiplier() < 0) return invalid_tenor(spot_lag);
    auto spot = templates::spot_date(valuation_date, spot_lag, calendar, convention);
    if (!spot) {
        return std::unexpected(ProductError::invalid_build(
            fmt::format("the spot date of a trade on {} with spot lag {} overflows the date range: {}",
                        valuation_date.to_string(), spot_lag.to_string(), spot.error().display())));
    }
    if (!spec.start) return *spot;
    // Zero is allowed, so a forward start of 0D is accepted although a tenor of 0D would be
    // refused.
    return advance(*calendar, *spot, *spec.start, convention, true);
}

// The contract window of a future: from spot (no lag) moved by the forward
// start, or from the effective date, to the contract's end as a recipe's
// futures pillar places it (the IMM date for an IMM-dated start). The tenor
// does not place the end, but it must still be a positive length that stays
// inside the calendar's range, as in every other family.
std::expected<std::pair<Date, Date>, ProductError> future_window(const templates::FutureTemplate& t,
                                                                 const BuildSpec& spec, Date valuation_date) {
    const BusinessDayConvention convention = t.business_day_convention;
    auto start = product_start(spec, valuation_date, Period(0, time::PeriodEnum::Day), t.calendar, convention);
    if (!start) return std::unexpected(start.error());
    // The moved date is dropped; only the refusal of a zero, negative or out-of-range tenor
    // counts.
    if (auto length = advance(*t.calendar, *start, spec.tenor, convention); !length) {
        return std::unexpected(length.error());
    }
    // The contract tenor does not pass through `advance`, so its sign needs a test of its own, and
    // the error names it instead of the deal's tenor.
    if (t.contract_tenor.multiplier() <= 0) return invalid_tenor(t.contract_tenor);
    auto end = templates::future_end(t, *start);
    if (!end) return invalid_tenor(t.contract_tenor);
    return std::pair{*start, *end};
}

// Period boundaries from start to end: n dates describe n - 1 periods, so a result with fewer than
// two dates has nothing to accrue and is refused. The tenor plays no part in the dates and is
// passed only to be named in the error.
std::expected<std::vector<Date>, ProductError> schedule(Date start, Date end, const calendars::Calendar& calendar,
                                                        const time::Frequency& frequency,
                                                        BusinessDayConvention convention, time::RollConvention roll,
                                                        bool end_of_month, const Period& tenor) {
    auto generated = templates::swap_leg_dates(start, end, frequency, calendar, convention, roll, end_of_month);
    if (!generated || generated->size() < 2) return invalid_tenor(tenor);
    return std::move(*generated);
}

// Stamps the two terms that the constructors and create functions used here do not take. The swap
// is taken by value, so a temporary can be moved in and handed back in one return statement; the
// type needs `id` and `collateral` members.
template <class Swap>
Swap with_terms(Swap swap, const BuildSpec& spec) {
    swap.id = spec.id;
    swap.collateral = spec.collateral;
    return swap;
}

}  // namespace

// The tenor's sign is tested first, so a zero or negative tenor is reported ahead of a bad lag or
// forward start. The tenor is counted from the start, not from spot: with spot on 10 January 2025,
// a 5Y forward start and a 5Y tenor, the swap runs from 10 January 2030 to 10 January 2035 before
// business-day adjustment.
std::expected<std::pair<Date, Date>, ProductError> swap_start_and_maturity(const BuildSpec& spec,
                                                                           Date valuation_date,
                                                                           const Period& spot_lag,
                                                                           const calendars::CalendarHandle& handle,
                                                                           BusinessDayConvention convention,
                                                                           bool end_of_month) {
    if (spec.tenor.multiplier() <= 0) return invalid_tenor(spec.tenor);
    auto start = product_start(spec, valuation_date, spot_lag, handle, convention);
    if (!start) return std::unexpected(start.error());
    auto maturity = templates::swap_termination(*start, spec.tenor, *handle, convention, end_of_month);
    if (!maturity) return invalid_tenor(spec.tenor);
    return std::pair{*start, *maturity};
}

// One schedule at the fixed frequency serves both legs, so their periods coincide. Two calendars
// are in play: accrual dates are generated on the schedule calendar, while the payment lag is
// counted on the payment calendar. An absent fixed rate is passed on as absent, which leaves the
// swap struck at par.
std::expected<AnyInstrument, ProductError> build_ois(const templates::OisTemplate& t, const BuildSpec& spec,
                                                     Date valuation_date) {
    if (auto rate = check_decimal_rate("fixed rate", spec.fixed_rate); !rate) return std::unexpected(rate.error());
    const templates::SwapCalendars calendars = templates::swap_calendars(t);
    auto dates = swap_start_and_maturity(spec, valuation_date, t.spot_lag, calendars.schedule,
                                         t.business_day_convention, t.end_of_month);
    if (!dates) return std::unexpected(dates.error());
    auto fixed = schedule(dates->first, dates->second, *calendars.schedule, t.fixed_frequency,
                          t.business_day_convention, t.roll, t.end_of_month, spec.tenor);
    if (!fixed) return std::unexpected(fixed.error());
    auto legs = instruments::SwapLegs::create(*fixed, *fixed, t.fixed_day_count, t.index.day_count, spec.fixed_rate,
                                              spec.side, cashflows::payment_lag_of(t.payment_lag, calendars.payment),
                                              spec.notional, t.index);
    if (!legs) return invalid_build(legs.error());
    // The swap records the start and maturity as derived above, not the ends of the schedule. The
    // two can differ: an effective date on a holiday stays as given here, while the first accrual
    // date is adjusted.
    return with_terms(instruments::OvernightIndexedSwap(std::move(*legs), t.index.currency, t.index, dates->first,
                                                        dates->second),
                      spec);
}

// Works as build_ois does, but with a schedule for each leg. Both are generated between the same
// start and maturity under the same roll, and only the frequency differs: a 2Y swap with
// semi-annual fixed and quarterly floating periods has 4 and 8 of them.
std::expected<AnyInstrument, ProductError> build_vanilla(const templates::SwapTemplate& t, const BuildSpec& spec,
                                                         Date valuation_date) {
    if (auto rate = check_decimal_rate("fixed rate", spec.fixed_rate); !rate) return std::unexpected(rate.error());
    auto dates = swap_start_and_maturity(spec, valuation_date, t.spot_lag, t.calendar, t.business_day_convention,
                                         t.end_of_month);
    if (!dates) return std::unexpected(dates.error());
    auto fixed = schedule(dates->first, dates->second, *t.calendar, t.fixed_frequency, t.business_day_convention,
                          t.roll, t.end_of_month, spec.tenor);
    if (!fixed) return std::unexpected(fixed.error());
    auto floating = schedule(dates->first, dates->second, *t.calendar, t.float_frequency, t.business_day_convention,
                             t.roll, t.end_of_month, spec.tenor);
    if (!floating) return std::unexpected(floating.error());
    auto legs = instruments::SwapLegs::create(
        *fixed, *floating, t.fixed_day_count, t.float_index.day_count, spec.fixed_rate, spec.side,
        cashflows::payment_lag_of(t.payment_lag, t.payment_calendar_or_schedule()), spec.notional, t.float_index);
    if (!legs) return invalid_build(legs.error());
    return with_terms(instruments::VanillaSwap(std::move(*legs), t.float_index.currency, t.float_index, dates->first,
                                               dates->second),
                      spec);
}

std::expected<AnyInstrument, ProductError> build_zcs(const templates::ZcsTemplate& t, const BuildSpec& spec,
                                                     Date valuation_date) {
    if (auto rate = check_decimal_rate("fixed rate", spec.fixed_rate); !rate) return std::unexpected(rate.error());
    // The parsed currency is not kept; the test makes a bad code fail before any date work, with
    // the index's fixing key in the message. The code itself is passed on as text below.
    if (!time::Currency::from_str(t.float_index.currency)) {
        return std::unexpected(ProductError::invalid_build(
            fmt::format("index {} has currency {}, which is no currency code", t.float_index.fixing_key,
                        t.float_index.currency)));
    }
    auto dates = swap_start_and_maturity(spec, valuation_date, t.spot_lag, t.calendar, t.business_day_convention,
                                         t.end_of_month);
    if (!dates) return std::unexpected(dates.error());
    // The only schedule, at the floating frequency. The fixed side has no dates of its own and is
    // described by its compounding and day count.
    auto periods = schedule(dates->first, dates->second, *t.calendar, t.float_frequency, t.business_day_convention,
                            t.roll, t.end_of_month, spec.tenor);
    if (!periods) return std::unexpected(periods.error());
    // The floating day count comes from the template here, where build_vanilla takes the index's
    // own.
    auto swap = instruments::ZeroCouponSwap::create(spec.fixed_rate, t.float_index, *periods, spec.notional, spec.side,
                                                    t.fixed_compounding, t.fixed_day_count, t.float_day_count,
                                                    t.float_index.currency);
    if (!swap) return invalid_build(swap.error());
    return with_terms(std::move(*swap), spec);
}

// An FRA finds its start through templates::fra_start, not product_start. With a 3M forward start
// on a 3M index it accrues from spot plus 3M to spot plus 6M before adjustment, whatever the tenor
// says.
std::expected<AnyInstrument, ProductError> build_fra(const templates::FraTemplate& t, const BuildSpec& spec,
                                                     Date valuation_date) {
    if (auto rate = check_decimal_rate("fixed rate", spec.fixed_rate); !rate) return std::unexpected(rate.error());
    const indices::IborIndex& index = t.index;
    // The start and end a recipe's FRA pillar has: spot (moved by the forward
    // start) to one index tenor later. The tenor does not place the end but
    // must still be a positive length inside the calendar's range.
    Date start;
    if (spec.effective_date) {
        // Taken verbatim, so a forward start set beside it is ignored, as in product_start.
        start = *spec.effective_date;
    } else {
        // A negative forward start is refused before the template sees it; zero passes, as it does
        // for the swaps.
        if (spec.start && spec.start->multiplier() < 0) return invalid_tenor(*spec.start);
        auto spot = templates::fra_start(t, valuation_date, spec.start);
        // Blames the forward start when there is one, otherwise the index's fixing lag in days,
        // the other period involved.
        if (!spot) return invalid_tenor(spec.start.value_or(Period(index.fixing_lag, time::PeriodEnum::Day)));
        start = *spot;
    }
    if (auto length = advance(*index.fixing_calendar, start, spec.tenor, t.business_day_convention); !length) {
        return std::unexpected(length.error());
    }
    auto end = templates::fra_end(t, start);
    if (!end) return invalid_tenor(index.tenor);
    // An absent fixed rate becomes 0.0 here, where the swap builders pass the absence through.
    auto fra = instruments::ForwardRateAgreement::create(index, spec.notional, spec.fixed_rate.value_or(0.0), start,
                                                         *end, spec.side, index.day_count);
    if (!fra) return invalid_build(fra.error());
    return with_terms(std::move(*fra), spec);
}

// The `fixed_rate` of the spec holds the traded price here, so check_decimal_rate is not called:
// it would refuse a price such as 95.5 for having a magnitude of 1 or more. The size comes from
// the contracts and the template's contract notional; the spec's notional is not read.
std::expected<AnyInstrument, ProductError> build_rate_future(const templates::FutureTemplate& t,
                                                             const BuildSpec& spec, Date valuation_date) {
    using Kind = ProductError::Kind;
    if (!spec.contracts) return std::unexpected(ProductError::of(Kind::MissingFutureField, "contracts"));
    // A position without a traded price has no value to mark.
    if (!spec.fixed_rate) return std::unexpected(ProductError::of(Kind::MissingFutureField, "fixed_rate"));
    auto window = future_window(t, spec, valuation_date);
    if (!window) return std::unexpected(window.error());
    const auto [start, end] = *window;
    const std::string_view code = t.index_code.empty() ? t.index_name : t.index_code;
    // One key serves both the future and the registry lookup below, so the two refer to the same
    // index.
    const std::string key = indices::registry::canonical_fixing_key(code);
    auto future = instruments::RateFuture::create(t.currency, key,
                                                  *spec.contracts, t.contract_notional, t.contract_accrual,
                                                  *spec.fixed_rate, start, end, spec.side, t.day_count);
    if (!future) return invalid_build(future.error());
    // The contract settles on its index's published rates.
    if (auto index = indices::registry::index_of_key(key)) {
        // Reached only when the registry knows the key; otherwise the future stays as created and
        // the build still succeeds. A refusal by settling_on fails the whole build.
        auto settling = future->settling_on(*index);
        if (!settling) return invalid_build(settling.error());
        future = std::move(settling);
    }
    return with_terms(std::move(*future), spec);
}

// Builds an overnight swap with a single accrual period. An ordinal or a date picks a seeded
// meeting and ends at the next one, so both need a seeded bank and a following meeting. An
// explicit window needs neither.
std::expected<AnyInstrument, ProductError> build_meeting_ois(const templates::MeetingOisTemplate& t,
                                                             const BuildSpec& spec,
                                                             const std::optional<MeetingLocator>& meeting,
                                                             Date valuation_date) {
    if (auto rate = check_decimal_rate("fixed rate", spec.fixed_rate); !rate) return std::unexpected(rate.error());
    if (!meeting) return std::unexpected(ProductError::of(ProductError::Kind::MissingMeetingLocator));
    const std::optional<time::MeetingDateSchedule> seeded = time::MeetingDateSchedule::seeded(t.bank);
    std::vector<Date> meetings;
    // For an unseeded bank the list stays empty. Only the window branch goes on from there, and
    // its search then finds nothing.
    if (seeded) {
        for (const auto& knot : seeded->knots()) meetings.push_back(knot.date);
    }
    const auto exhausted = std::unexpected(ProductError::of(ProductError::Kind::MeetingScheduleExhausted));
    const auto unseeded =
        std::unexpected(ProductError::of(ProductError::Kind::UnseededCentralBank, t.bank.to_string()));
    Date start;
    Date end;
    std::optional<time::MeetingId> tag;
    if (const auto* ordinal = std::get_if<MeetingOrdinal>(&*meeting)) {
        if (!seeded) return unseeded;
        // The search needs the meetings in ascending order. A meeting on the valuation date itself
        // is not counted, since upper_bound finds the first date strictly after it.
        const auto after = std::upper_bound(meetings.begin(), meetings.end(), valuation_date);
        const auto remaining = static_cast<std::size_t>(meetings.end() - after);
        // The n-th meeting also needs a successor to end on. With 3 meetings left, n = 2 needs 3
        // and runs from the second to the third, while n = 3 needs 4 and is refused. Zero must be
        // refused before `n - 1` is formed, as the unsigned subtraction would wrap.
        if (ordinal->n == 0 || remaining < static_cast<std::size_t>(ordinal->n) + 1) return exhausted;
        start = *(after + (ordinal->n - 1));
        end = *(after + ordinal->n);
        tag = time::MeetingId{t.bank, start};
    } else if (const auto* on = std::get_if<MeetingOnDate>(&*meeting)) {
        if (!seeded) return unseeded;
        const auto found = std::lower_bound(meetings.begin(), meetings.end(), on->date);
        // The date must match a seeded meeting exactly and not be the last one. The end test comes
        // first because the iterator may not be dereferenced there. The valuation date is not
        // consulted, so a past meeting is accepted.
        if (found == meetings.end() || *found != on->date || found + 1 == meetings.end()) return exhausted;
        start = *found;
        end = *(found + 1);
        tag = time::MeetingId{t.bank, start};
    } else {
        const auto& window = std::get<MeetingWindow>(*meeting);
        start = window.start;
        end = window.end;
        // The tag depends on the start alone; the window's end need not be the next meeting.
        if (std::binary_search(meetings.begin(), meetings.end(), start)) tag = time::MeetingId{t.bank, start};
    }
    // No tenor places a meeting window, but a bad one is refused as in every family.
    if (auto length = advance(*templates::swap_calendar(t), start, spec.tenor, BusinessDayConvention::ModifiedFollowing);
        !length) {
        return std::unexpected(length.error());
    }
    // Two dates make one period, used for both legs, and no payment lag is passed.
    const std::vector<Date> dates{start, end};
    auto legs = instruments::SwapLegs::create(dates, dates, t.fixed_day_count, t.index.day_count, spec.fixed_rate,
                                              spec.side, std::nullopt, spec.notional, t.index);
    if (!legs) return invalid_build(legs.error());
    auto swap = with_terms(instruments::OvernightIndexedSwap(std::move(*legs), t.index.currency, t.index, start, end),
                           spec);
    // Stays empty for a window that starts on no seeded meeting.
    swap.meeting = tag;
    return swap;
}

}  // namespace zadezozad::products
