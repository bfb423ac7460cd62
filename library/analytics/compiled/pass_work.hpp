// What a compiled pass works on, filled stage by stage: the trades and the
// rows kept, the plan and its routes, the factor tables, the walk's values
// and the coupons it left, the tabled fixings, the values taken by hand, the
// single-name CDS and the totals. One lives for one pass, on the calling
// thread's stack; each stage reads what the stages before it wrote. Reads
// every stage's types, and nothing above them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analytics/compiled/compiled_cds.hpp"
#include "analytics/compiled/compiled_pass.hpp"
#include "analytics/compiled/coupon_walk.hpp"
#include "analytics/compiled/fixing_tables.hpp"
#include "analytics/compiled/kept_rows.hpp"
#include "analytics/compiled/pass_chunks.hpp"
#include "analytics/compiled/pass_plan.hpp"
#include "analytics/compiled/realised_days.hpp"

namespace zadezozad::analytics::compiled {

// A trade's realised days of its first seasoned overnight coupon, listed
// by chunk in trade order.
using TradeRealised = std::pair<std::size_t, RealisedDays>;

struct PassWork {
    PassWork(const market::MarketContext& ctx, time::Currency reporting, Rows rows, const PassReuse* reuse)
        : ctx(ctx),
          reporting(reporting),
          reuse(reuse),
          taped(active_tape_or_null() != nullptr),
          keep_rows(rows == Rows::kept) {}
    PassWork(const PassWork&) = delete;
    PassWork& operator=(const PassWork&) = delete;

    // Whether the row of trade `t` (among all) is kept from the pass before.
    bool is_kept(std::size_t t) const { return keeping && reuse->keep[t] != 0; }
    // The place among all of trade `t` among those valued.
    std::size_t place(std::size_t t) const { return places_of.empty() ? t : places_of[t]; }

    const market::MarketContext& ctx;
    const time::Currency reporting;
    const PassReuse* const reuse;
    const bool taped;
    const bool keep_rows;

    // The trades (kept_rows).
    bool fan_out = false;
    std::vector<std::size_t> book_ends;
    std::vector<const Trade*> trades;  // those valued
    bool keeping = false;
    bool note_reads = false;
    std::size_t count = 0;               // of all trades, kept or valued
    std::vector<std::size_t> places_of;  // empty: every trade is valued, in place
    ChunkLayout layout;
    ForwardPass pass{ActiveReal(0.0), {}};
    const std::vector<TradeAttribution>* kept_rows = nullptr;

    // The plan (pass_plan).
    std::unique_ptr<Plan[]> plan_storage;
    std::span<Plan> plans;
    std::vector<std::vector<RouteUse>> chunk_routes;
    std::vector<std::size_t> chunk_reads;
    std::vector<Route> routes;
    std::deque<IndexReads> index_reads;  // one per route
    std::vector<CurveTable> tables;
    std::vector<CurrencyRate> rates;
    std::vector<char> uncompiled;

    // The factor tables and the walk (factor_tables, coupon_walk).
    std::size_t days = 0;
    std::vector<double> values;
    std::vector<std::uint32_t> general;  // the first coupon the tables do not serve
    std::unique_ptr<KnownCoupons[]> known_storage;
    std::span<KnownCoupons> known;
    std::optional<GradientRows> grads;

    // The tabled fixings (fixing_tables).
    std::vector<FixingTable> fixing_tables;
    std::vector<BusinessDaySteps> steps;
    std::vector<std::shared_ptr<const DailyCompoundingTable>> compounding;
    std::vector<std::vector<const ActiveReal*>> step_fixings;

    // The coupons the walk left (coupon_partials, seasoned_coupons).
    std::vector<std::vector<TradeRealised>> realised;
    std::vector<std::uint8_t> by_hand;
    std::vector<double> rest_values;
    std::vector<FixingPartials> owed;
    std::optional<FixingPlaces> places;
    std::vector<StepPartials> step_partials;
    std::vector<std::vector<std::pair<std::size_t, PositionError>>> rest_errors;
    std::vector<std::uint8_t> rest_failed;

    // The single-name CDS, the rows and the totals (pass_totals).
    CdsPass cds;
    std::vector<std::uint16_t> ready;
    std::optional<ReadsNoted> noting;
    std::vector<ActiveReal> recorded;
    std::vector<double> recorded_weights;
    std::vector<double> local_by_currency;
    double total = 0.0;
};

}  // namespace zadezozad::analytics::compiled
