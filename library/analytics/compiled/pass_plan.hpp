// The plan of a compiled pass: what the walk reads of each trade (its
// plan), the routes trades take to their curves, the index each route
// reads, and the table of discount factors of every curve a route resolves.
// Planning copies each compiled swap's records out of its trade; resolving
// reads the context's curves, exchange rates and fixing store once a route.
// Reads the positions and the floors below analytics.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "analytics/compiled/compiled_swap.hpp"
#include "analytics/daily_compounding_table.hpp"
#include "analytics/positions/trade.hpp"

namespace zadezozad::analytics::compiled {

struct PassWork;

// One resolved curve and its discount factor on every day from its
// reference date to the last one a trade reads: dense, so a coupon finds its
// factors by subtraction, and cheap, since a book reads most of those days.
struct CurveTable {
    curves::SharedCurve handle;
    std::int32_t reference = 0;
    std::int32_t last = INT32_MIN;
    std::size_t offset = 0;     // of its first day in the pass's sensitivity arrays
    std::vector<double> value;  // by day - reference

    double factor(std::int32_t day) const { return value[std::size_t(day - reference)]; }
    std::size_t index(std::int32_t day) const { return offset + std::size_t(day - reference); }
};

// Where a chunk of trades first takes a route, and the last day its trades
// on that route read.
struct RouteUse {
    RouteId route;
    std::size_t first;
    std::int32_t last_day;
};
inline constexpr std::uint32_t kNoUse = UINT32_MAX;

struct Route {
    bool resolved = false;
    bool ok = false;
    std::uint16_t discount = 0;
    std::uint16_t projection = 0;
    std::uint16_t currency = 0;
    std::uint32_t reads = 0;
    // The curve keys resolving the route asks for, where a caller notes what
    // each trade reads: what every swap on the route reads of the curves.
    CurveKeys keys;
};

struct FixingTable;

// What the pass asks the fixing store about one index, found once per
// valuation: its stored series, and whether it holds the fixing of the
// projection curve's reference date, which every coupon resetting that day
// asks about.
struct IndexReads {
    market::StoredSeries series;
    std::int32_t today = INT32_MIN;
    bool held_today = false;
    bool materialized = false;  // whether the store holds any materialised fixing
    // The latest materialised reset of `series`; before every reset when it
    // holds none, so a reset after it is projected without a look-up.
    std::int32_t last_materialized = INT32_MIN;
    // The day's stored fixing, read once per pass: the term coupons
    // resetting today are valued on the tables from it. A recording reads
    // it as its tape input, once the routes are resolved.
    std::optional<double> today_fixing;
    ActiveReal today_input;
    std::string_view index;
    // Whether a term coupon's past reset may be read from `series`: a plain
    // read of the store answers with what the series holds.
    bool past_known = false;
    // Whether a plain read of the store gives the day's fixing, which an
    // overnight coupon then compounds as realised.
    bool reads_today = false;
    // The pass's running products and fixing table of `index`, once built;
    // for each running products, the rate each of its whole steps without a
    // fixing projects at on the route's projection curve (table `projection`).
    std::vector<const DailyCompoundingTable*> running;
    std::vector<std::vector<double>> gap_rates;
    const FixingTable* fixings = nullptr;
    std::uint16_t projection = 0;
    // Whether a past day the store lacks is projected rather than refused.
    bool projects_past = false;
    // The first day whose rate is not yet due at the projection curve's
    // reference date, for the route's first trade's publication terms.
    const calendars::Calendar* publication_calendar = nullptr;
    std::uint16_t publication_lag = 0;
    std::int32_t unpublished_from = INT32_MIN;

    bool holds(std::int32_t day) const {
        return day == today ? held_today : series.holds(Date::from_serial(day).value());
    }
};

// What the walk reads of one trade, copied out of its compiled swap so the
// walk touches the trade's records and nothing else of it. Trivial, so the
// pass's vector of them is zeroed in one sweep: a zero plan has no swap and
// takes the per-trade path.
struct Plan {
    const CompiledSwap* swap;  // none: the per-trade path
    const IndexReads* reads;   // set with the trade's route
    const FixedFlowRecord* fixed;
    const FloatCouponRecord* floating;
    std::uint32_t fixed_count;
    std::uint32_t float_count;
    double side;
    double strike;
    double float_scale;
    double gearing;
    double spread;
    RouteId route;
    std::int32_t last_day;
    std::uint16_t discount;
    std::uint16_t projection;
    std::uint16_t currency;
    bool keyed;
    bool ordered;
    const calendars::CalendarHandle* daily_calendar;  // the swap's, for its overnight coupons
    time::DayCountFraction::Kind daily_day_count;
    bool plain_terms;
    const double* leads;
    const calendars::Calendar* publication_calendar;  // the swap's, for its overnight coupons
    std::uint16_t publication_lag;
};
static_assert(std::is_trivial_v<Plan>);

struct CurrencyRate {
    time::Currency ccy;
    std::expected<ActiveReal, fx::FxError> rate;  // one unit in the reporting currency
    double weight = 0.0;                              // its value, 0 when it has none
};

// Builds (or finds) each trade's compiled swap and writes its plan: a zero
// plan for a trade without one. Each chunk lists the routes its trades take
// in the order it first meets them and counts the records they read.
void plan_trades(PassWork& w);

// Resolves each route once, in the order the list of trades first takes it,
// with its curves' tables, its currency's rate and its index's reads; a
// route that does not resolve leaves its trades to the per-trade path.
void resolve_routes(PassWork& w);

// Gives each planned trade its route's curves, or the per-trade path.
void take_routes(PassWork& w);

}  // namespace zadezozad::analytics::compiled
