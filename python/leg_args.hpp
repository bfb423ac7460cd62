#pragma once

// The argument conversions the cashflow and leg classes share: curves,
// realised-fixing stores, schedules, numbers, the per-period gearing and
// spread, the notional forms, the payment-lag calendar and the per-index
// forward-curve maps; and the pattern in which a valuation runs without the
// interpreter lock.

#include <nanobind/nanobind.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cashflows/custom_leg.hpp"
#include "cashflows/period_schedules.hpp"
#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "market/explicit_curve_fixings.hpp"
#include "market/fixing_store.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::py {

// The object behind a Python Fixings: the store and the lock that lets a
// valuation read it without the interpreter lock. Writers hold the
// interpreter lock and take the lock exclusively; readers take it shared only
// after releasing the interpreter lock, so neither ever waits on the other
// while holding what the other needs.
struct PyFixings {
    market::FixingStore store;
    mutable std::shared_mutex mutex;
};

// Saturday and Sunday closed: the default calendar of payment and fixing lags.
const calendars::CalendarHandle& weekends_only();

// A DiscountCurve argument; TypeError naming the argument for anything else.
const curves::PiecewiseDiscountCurve& curve_arg(nanobind::handle obj, std::string_view name);
// The same, with an omitted argument or None giving no curve.
const curves::PiecewiseDiscountCurve* optional_curve_arg(nanobind::handle obj, std::string_view name);
// A Fixings argument, or None.
const PyFixings* optional_fixings_arg(nanobind::handle obj, std::string_view name);

// Any object Python converts to float; TypeError naming the argument else.
double number_arg(nanobind::handle obj, std::string_view name);
// A datetime.date (a datetime counts by its date); TypeError naming the argument else.
Date date_value(nanobind::handle obj, std::string_view name);
// A sequence of dates (a str refused), in the order given.
std::vector<Date> dates_arg(nanobind::handle obj, std::string_view name);
// None or omitted gives none; otherwise a signed 32-bit integer.
std::optional<std::int32_t> optional_i32_arg(nanobind::handle obj, std::string_view name);

// A number gives a constant, a sequence of numbers one value per period;
// anything else is ValueError "<name> must be a float (constant) or a list of
// floats (per-period)".
cashflows::GearingSchedule scalar_or_list(nanobind::handle value, std::string_view name);
// A number, a sequence of numbers, or a {date: float} dict (dated steps,
// sorted by date, stable); ValueError otherwise.
cashflows::NotionalSchedule notional_arg(nanobind::handle value);
// The calendar a payment lag counts on: WeekendsOnly for None, a Calendar, or
// a calendar code; ValueError otherwise.
calendars::CalendarHandle lag_calendar(nanobind::handle value);

// The entries of a `forwards` dict, each curve copied out of its object in
// the dict's order, with the canonical fixing key of its index text (a name
// several indices share is refused with the codes to use).
struct ForwardEntry {
    std::string key;        // as the caller wrote it, for reports
    std::string fixing_key;  // what the coupons' index texts are matched against
    curves::SharedCurve curve;
};
using ForwardEntries = std::vector<ForwardEntry>;
// A dict (or dict subclass) of str to DiscountCurve, each curve a
// PiecewiseDiscountCurve (what pillar risk registers); None or omitted gives
// none.
std::optional<ForwardEntries> optional_forwards_arg(nanobind::handle obj, std::string_view name);
// The same with every rate-curve class, each curve a GuardedRateCurve whose
// refused reads raise_refused_reads raises after the valuation.
std::optional<ForwardEntries> optional_rate_forwards_arg(nanobind::handle obj, std::string_view name);
void raise_refused_reads(const ForwardEntries& entries);
// The lookup table of a multi-curve valuation: each fixing key to its curve (a
// later equal key replacing an earlier one), `fallback` for the rest.
cashflows::ForwardCurves build_forwards(const curves::YieldCurve& fallback, const ForwardEntries& entries);

// Raises the refusal of a valuation that would project a past reset.
[[noreturn]] void raise_explicit_curve_refusal(const std::string& text);

// Runs `body(fixing source or null)` without the interpreter lock, the store
// read-locked for the duration. Arguments are converted before; Python
// objects are built after.
template <class Body>
auto released(const PyFixings* fixings, Body&& body) {
    nanobind::gil_scoped_release release;
    std::shared_lock<std::shared_mutex> lock;
    if (fixings != nullptr) lock = std::shared_lock<std::shared_mutex>(fixings->mutex);
    const market::FixingSource* source = fixings != nullptr ? &fixings->store : nullptr;
    return body(source);
}

// As `released`, for a valuation on explicit curves: a reset before `as_of`
// (the projection curve's reference date) that the store does not hold is
// refused with KorvaneError once the lock is back, never projected; the
// refusal advises the `doors` the caller's object has.
template <class Body>
auto released_on_explicit_curves(const PyFixings* fixings, Date as_of, market::FixingDoors doors, Body&& body) {
    std::optional<std::string> refused;
    auto result = [&] {
        nanobind::gil_scoped_release release;
        std::shared_lock<std::shared_mutex> lock;
        if (fixings != nullptr) lock = std::shared_lock<std::shared_mutex>(fixings->mutex);
        market::ExplicitCurveFixings guard(fixings != nullptr ? &fixings->store : nullptr, as_of, doors);
        auto value = body(guard.source());
        refused = guard.refusal();
        return value;
    }();
    if (refused) raise_explicit_curve_refusal(*refused);
    return result;
}

// The same under the interpreter lock, for calls too short to release it;
// such methods take no fixing store, and the refusal advises the `doors` the
// caller's object has (a MarketContext by default).
template <class Body>
auto on_explicit_curves(Date as_of, Body&& body, market::FixingDoors doors = market::FixingDoors::Context) {
    market::ExplicitCurveFixings guard(nullptr, as_of, doors);
    auto result = body(guard.source());
    if (auto refused = guard.refusal()) raise_explicit_curve_refusal(*refused);
    return result;
}

// KorvaneError with the text of a refused recording.
[[noreturn]] void throw_tape_error(const TapeError& error);

// The per-pillar zero-rate sensitivities of value(copy) to a private copy of
// `curve` registered on the calling thread's recording tape, swept once;
// KorvaneError with the tape's text when a recording is open or a tape active.
template <class Value>
std::vector<std::pair<Date, double>> pillar_sensitivities(const curves::PiecewiseDiscountCurve& curve,
                                                          Value&& value) {
    auto rows = with_recording_tape([&](Tape& tape) {
        curves::PiecewiseDiscountCurve copy(curve);
        copy.register_pillars_in_place();
        ActiveReal result = value(static_cast<const curves::YieldCurve&>(copy));
        seed_and_sweep(tape, result);
        return curves::discount::contributions_by_date(copy.risk_contributions(tape));
    });
    if (!rows) throw_tape_error(rows.error());
    return std::move(*rows);
}

}  // namespace zadezozad::py
