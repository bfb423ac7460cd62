// The compiled form of a fixed-float swap: its flows and coupons as day
// numbers and amounts, and the route to its curves. Reads the products and
// market floors only; the trade holds one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "market/risk_factors.hpp"
#include "products/any_instrument.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::analytics {

// A fixed period of a compiled swap: its pay day and notional x year fraction,
// the struck rate applied in the pass. Packed: a pass streams every record of
// a book, and the four bytes of padding were a quarter of each.
struct [[gnu::packed]] FixedFlowRecord {
    std::int32_t pay;
    double amount;
};
static_assert(sizeof(FixedFlowRecord) == 12);

// A floating coupon of a compiled swap. Its rate is gearing x (P(start) /
// P(end) - 1) / period + spread on the projection curve P; `due` is the day
// from which the coupon's index is read from the fixing store rather than
// projected once it is on or after the reference date and materialised, or
// before it (a term coupon's reset; INT32_MIN for overnight coupons, which
// read their realised days only before the reference date, where `start` lies
// for a seasoned one).
struct FloatCouponRecord {
    std::int32_t pay;
    std::int32_t due;
    std::int32_t start;
    std::int32_t end;
    double accrual;  // the coupon's year fraction
    double period;   // the projected rate's year fraction
};

// Which discount and projection curves a compiled trade reads: an interned
// id shared by every trade naming the same collateral key and index, so a
// pass resolves each once.
using RouteId = std::uint32_t;

// The risk factors a route stands for; the texts live as long as the process.
const market::RiskFactors& route_factors(RouteId route);

// A fixed-float swap struck at a rate, reduced when its instrument is built
// to what its value reads: day numbers and precomputed amounts, no calendar,
// day count or schedule left. Reference dates are applied in the pass, so
// one compiled swap serves every context (rolled, shocked, replaced). Its
// value is side x (notional x leg sign x Σ rate x accrual x D(pay) - strike x
// Σ amount x D(pay)) over the flows paid after the discount curve's
// reference date.
struct CompiledSwap {
    // The records of the swaps a thread compiles lie next to each other in
    // blocks the swaps share, so a pass over a book streams through a few
    // blocks instead of visiting every instrument's corner of the heap.
    std::shared_ptr<const void> block;
    std::span<const FixedFlowRecord> fixed;
    std::span<const FloatCouponRecord> floating;
    double side = 1.0;
    double strike = 0.0;
    double float_scale = 0.0;  // notional x the floating leg's direction
    double gearing = 1.0;
    double spread = 0.0;
    bool overnight = false;
    // Each coupon starts, and resets, no earlier than the one before: once one
    // is projected, so are all that follow.
    bool ordered = true;
    // Every coupon reads its fixings under the swap's `index`, so a pass may
    // look its past resets up in that index's stored series, and its
    // realised overnight days in that index's running products.
    bool keyed = true;
    // The calendar and day count every overnight coupon's realised days are
    // observed on, day by day, and each coupon's unobserved lead (by floating
    // record): what a pass compounds them with without reading the coupons.
    // No calendar when the coupons differ in either (or in when their rates
    // are published), one has an observation grid, or one projects its rates
    // on another day count than it weights its days with.
    const calendars::CalendarHandle* daily_calendar = nullptr;
    time::DayCountFraction daily_day_count = time::DayCountFraction::Act360;
    std::span<const double> leads;
    // With a daily calendar: the calendar and lag every coupon's rates are
    // published with (no calendar when a rate is due the day it fixes).
    const calendars::Calendar* publication_calendar = nullptr;
    std::uint16_t publication_lag = 0;
    // No coupon's gearing or spread is a recorded input.
    bool plain_terms = true;
    RouteId route = 0;
    time::Currency currency = time::Currency::of("USD");
    std::string_view index;  // the fixing key, borrowed from the instrument
    std::int32_t last_day = 0;  // the latest day any record reads

    // The floating leg's items, in record order, for the coupons a pass
    // values on the general path (seasoned ones, materialised resets).
    const std::vector<cashflows::AnyCashflow>* items = nullptr;
};

// The compiled form of a swap whose value is a linear walk over its flows:
// a vanilla or overnight-indexed swap with a struck rate, a constant notional
// and one gearing and spread, its overnight coupons compounded with
// telescoping windows. None for every other instrument, which keeps the
// per-trade path.
std::optional<CompiledSwap> compile_swap(const products::AnyInstrument& instrument);

}  // namespace zadezozad::analytics
