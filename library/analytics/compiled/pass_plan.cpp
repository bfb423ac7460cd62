// The planning stages: each trade's plan, its route resolved, its curves taken.
#include "analytics/compiled/pass_plan.hpp"

#include <algorithm>
#include <memory>
#include <ranges>
#include <set>
#include <string>

#include "analytics/compiled/pass_work.hpp"
#include "core/tape_suspension.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::analytics::compiled {

// Turns the listed trades into plans the walk can read, in three stages that share state through
// `w` and must run in order. The first fills one plan per trade in parallel, each chunk writing
// only its own plans, route list and read count. The second goes through those lists on one
// thread, numbering curves, currencies and index reads as it meets new routes. The third, parallel
// again, copies each route's numbers back into the plans and marks the trades left to the
// per-trade path.
void plan_trades(PassWork& w) {
    const std::size_t n = w.layout.n;
    const std::size_t chunk = w.layout.size;
    const std::size_t chunks = w.layout.count;
    const auto chunk_end = [&](std::size_t k) { return w.layout.end(k); };
    const std::vector<const Trade*>& trades = w.trades;
    const market::MarketContext& ctx = w.ctx;
    const bool fan_out = w.fan_out;
    // Instruments are built (and compiled) once per trade, in parallel on a
    // cold book, and what the walk reads is copied out; a build failure is
    // reported by the per-trade path, in order.
    w.plan_storage = std::make_unique_for_overwrite<Plan[]>(n);
    w.plans = std::span<Plan>(w.plan_storage.get(), n);
    w.chunk_routes.resize(chunks);
    w.chunk_reads.assign(chunks, 0);
    const std::span<Plan> plans = w.plans;
    std::vector<std::vector<RouteUse>>& chunk_routes = w.chunk_routes;
    std::vector<std::size_t>& chunk_reads = w.chunk_reads;
    for_chunks(chunks, fan_out, [&](std::size_t k) {
        const TapeSuspension plain;
        std::vector<std::uint32_t> use_of;  // by route id: its place in the chunk's list
        std::size_t reads = 0;
        for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
            // Bounded by the whole list, not the chunk, so a chunk's last trades fetch records of
            // the next chunk's first ones.
            if (t + kLookAhead < n) trades[t + kLookAhead]->prefetch_compiled();
            const Trade& trade = *trades[t];
            Plan& plan = plans[t];
            // The array was allocated uninitialised, so this assignment is what makes a trade
            // skipped below a zero plan; nothing may read a plan before its chunk has run.
            plan = Plan{};
            // The result is dropped because the next line asks again for the compiled swap; a
            // trade still without one keeps its zero plan.
            if (!trade.depends_on_market() && trade.compiled(ctx) == nullptr) (void)trade.resolve(ctx);
            const CompiledSwap* swap = trade.compiled(ctx);
            if (swap == nullptr) continue;
            plan.swap = swap;
            // Borrowed pointers into the swap's own vectors: the swap must outlive the plan and
            // its vectors must not be resized meanwhile.
            plan.fixed = swap->fixed.data();
            plan.floating = swap->floating.data();
            plan.fixed_count = std::uint32_t(swap->fixed.size());
            plan.float_count = std::uint32_t(swap->floating.size());
            plan.side = swap->side;
            plan.strike = swap->strike;
            plan.float_scale = swap->float_scale;
            plan.gearing = swap->gearing;
            plan.spread = swap->spread;
            plan.route = swap->route;
            plan.last_day = swap->last_day;
            plan.keyed = swap->keyed;
            plan.ordered = swap->ordered;
            plan.daily_calendar = swap->keyed ? swap->daily_calendar : nullptr;
            plan.daily_day_count = swap->daily_day_count.kind();
            plan.plain_terms = swap->plain_terms;
            plan.leads = swap->leads.data();
            plan.publication_calendar = swap->publication_calendar;
            plan.publication_lag = swap->publication_lag;
            // A fixed record counts once and a floating one three times: 10 fixed and 20 floating
            // add 70. The cast widens before multiplying, so the product is not taken in 32 bits.
            reads += plan.fixed_count + 3 * std::size_t(plan.float_count);
            // Grown on demand, with kNoUse marking routes this chunk has not met. If route 5 comes
            // first, the list grows to six entries and route 5 gets place 0; route 2 met next gets
            // place 1, so places follow first meeting, not route id.
            if (plan.route >= use_of.size()) use_of.resize(plan.route + 1, kNoUse);
            std::uint32_t& use = use_of[plan.route];
            if (use == kNoUse) {
                use = std::uint32_t(chunk_routes[k].size());
                chunk_routes[k].push_back({plan.route, t, plan.last_day});
            }
            RouteUse& used = chunk_routes[k][use];
            // Keeps the latest day over the chunk's trades on the route: days 100, 130 and 120
            // leave 130.
            used.last_day = std::max(used.last_day, plan.last_day);
        }
        chunk_reads[k] = reads;
    });
}

// Runs on one thread, since it appends to tables, rates and index reads whose positions become the
// numbers stored in routes. A route listed by several chunks is resolved at its first listing;
// later listings only extend its curves' last day.
void resolve_routes(PassWork& w) {
    const market::MarketContext& ctx = w.ctx;
    const time::Currency& reporting = w.reporting;
    const bool taped = w.taped;
    const bool note_reads = w.note_reads;
    const std::span<const Plan> plans = w.plans;
    const std::vector<std::vector<RouteUse>>& chunk_routes = w.chunk_routes;
    std::vector<Route>& routes = w.routes;
    std::deque<IndexReads>& index_reads = w.index_reads;  // one per route
    std::vector<CurveTable>& tables = w.tables;
    std::vector<CurrencyRate>& rates = w.rates;
    std::optional<market::MarketContext> watched;  // made for the first route whose reads are noted
    const auto table_of = [&](const curves::SharedCurve& curve) {
        for (std::size_t i = 0; i < tables.size(); ++i) {
            // Curves are matched by address, so routes sharing a curve object share one table. A
            // number is returned rather than a reference because adding a table may move the
            // others.
            if (tables[i].handle.get() == curve.get()) return std::uint16_t(i);
        }
        CurveTable& table = tables.emplace_back();
        table.handle = curve;
        table.reference = curve->reference_date().serial();
        return std::uint16_t(tables.size() - 1);
    };
    // The chunks' lists in chunk order meet each route where the list of
    // trades first takes it, so curves and currencies are numbered as a walk
    // in trade order would number them.
    for (const RouteUse& use : std::views::join(chunk_routes)) {
        const Plan& plan = plans[use.first];
        if (plan.route >= routes.size()) routes.resize(plan.route + 1);
        Route& route = routes[plan.route];
        if (!route.resolved) {
            // Set before the attempt, so a route that fails is not tried again when another chunk
            // lists it.
            route.resolved = true;
            auto inputs = ctx.resolve_inputs(route_factors(plan.route));
            if (inputs) {
                route.ok = true;
                if (note_reads) {
                    if (!watched) watched.emplace(ctx);
                    // A fresh collector for each route keeps one route's keys out of the next
                    // one's.
                    watched->keys_read = std::make_shared<market::CurveKeysRead>();
                    (void)watched->resolve_inputs(route_factors(plan.route));
                    const std::set<std::string> keys = watched->keys_read->keys();
                    route.keys = std::make_shared<const std::vector<std::string>>(keys.begin(), keys.end());
                    watched->keys_read.reset();
                }
                route.discount = table_of(inputs->discount);
                // Without a projection curve of its own, the route projects on its discount curve,
                // and both numbers name the same table.
                route.projection = inputs->projection ? table_of(*inputs->projection) : route.discount;
                const time::Currency ccy = plan.swap->currency;
                std::size_t c = 0;
                while (c < rates.size() && rates[c].ccy != ccy) ++c;
                if (c == rates.size()) {
                    // Converted once per currency. A failed conversion is stored too, with weight
                    // 0, so later routes in that currency find it instead of asking again.
                    rates.push_back({ccy, ctx.fx.convert(1.0, ccy, reporting)});
                    if (rates.back().rate) rates.back().weight = rates.back().rate->value();
                }
                route.currency = std::uint16_t(c);
                // Every trade of a route reads the same index.
                route.reads = std::uint32_t(index_reads.size());
                IndexReads& reads = index_reads.emplace_back();
                reads.projects_past = ctx.allow_projected_past_resets;
                reads.projection = route.projection;
                // The reference date stands as the first unpublished day unless the swap brings a
                // publication calendar, which moves it by the lag below.
                reads.unpublished_from = tables[route.projection].reference;
                if (plan.swap->publication_calendar != nullptr) {
                    reads.publication_calendar = plan.swap->publication_calendar;
                    reads.publication_lag = plan.swap->publication_lag;
                    reads.unpublished_from = indices::first_unpublished_day(
                        *reads.publication_calendar, reads.publication_lag,
                        Date::from_serial(reads.unpublished_from).value()).serial();
                }
                // With an empty store the defaults stay: nothing is held today, no past reset is
                // known, and the recording loop at the end skips this entry.
                if (!ctx.fixings->empty()) {
                    reads.series = ctx.fixings->series(plan.swap->index);
                    reads.today = tables[route.projection].reference;
                    const Date today = Date::from_serial(reads.today).value();
                    reads.held_today = reads.series.holds(today);
                    reads.materialized = ctx.fixings->has_materialized();
                    if (reads.materialized) {
                        if (const auto last = reads.series.last_materialized()) reads.last_materialized = last->serial();
                    }
                    reads.index = plan.swap->index;
                    reads.past_known = ctx.fixings->plain_reads_repeat();
                    if (reads.held_today && !taped) {
                        if (auto fixed = market::stored_reset(*ctx.fixings, plan.swap->index, today, today)) {
                            reads.today_fixing = fixed->value();
                        }
                    }
                    if (!taped) reads.reads_today = ctx.fixings->fixing(plan.swap->index, today).has_value();
                }
            }
        }
        if (!route.ok) continue;
        CurveTable& d = tables[route.discount];
        CurveTable& p = tables[route.projection];
        // Done for every listing, not just the resolving one: if one chunk lists the route to day
        // 500 and a later one to day 640, both tables must reach 640.
        d.last = std::max(d.last, use.last_day);
        p.last = std::max(p.last, use.last_day);
    }
    // With a recording, today's fixing is read as its tape input, after the
    // curves have registered theirs, so it lies among the fixings the pass
    // tables below; one the store gained after it was armed has none, and
    // stays with the general path.
    for (IndexReads& reads : index_reads) {
        if (!taped || !reads.held_today) continue;
        const Date today = Date::from_serial(reads.today).value();
        if (auto fixed = market::stored_reset(*ctx.fixings, reads.index, today, today); fixed && fixed->has_slot()) {
            reads.today_fixing = fixed->value();
            reads.today_input = *fixed;
        }
    }
}

// Needs every route resolved first, as it only reads `routes` and writes the plans and flags of
// its own chunk.
void take_routes(PassWork& w) {
    const std::size_t n = w.layout.n;
    const std::size_t chunk = w.layout.size;
    const std::size_t chunks = w.layout.count;
    const auto chunk_end = [&](std::size_t k) { return w.layout.end(k); };
    const bool fan_out = w.fan_out;
    const std::span<Plan> plans = w.plans;
    const std::vector<Route>& routes = w.routes;
    std::deque<IndexReads>& index_reads = w.index_reads;
    w.uncompiled.assign(n, 0);
    // One char per trade, so chunks can write neighbouring flags at once without sharing a memory
    // location.
    std::vector<char>& uncompiled = w.uncompiled;
    for_chunks(chunks, fan_out, [&](std::size_t k) {
        for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
            Plan& plan = plans[t];
            if (plan.swap) {
                const Route& route = routes[plan.route];
                if (route.ok) {
                    plan.discount = route.discount;
                    plan.projection = route.projection;
                    plan.currency = route.currency;
                    // A pointer into the deque, whose elements keep their address when more are
                    // appended at the end.
                    plan.reads = &index_reads[route.reads];
                } else {
                    // Clearing the swap alone sends the trade to the per-trade path; the plan's
                    // other fields keep their copied values, so `swap` has to be tested before
                    // they are used.
                    plan.swap = nullptr;
                }
            }
            // Covers both cases: no compiled swap from planning, and a route that did not resolve.
            uncompiled[t] = plan.swap == nullptr;
        }
    });
}

}  // namespace zadezozad::analytics::compiled
