// The factor-table stage: the days a pass reads marked, then evaluated.
#include "analytics/compiled/factor_tables.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analytics/compiled/coupon_walk.hpp"
#include "analytics/compiled/pass_work.hpp"
#include "core/tape_suspension.hpp"

namespace zadezozad::analytics::compiled {

namespace {

// The days after the reference date a seasoned overnight coupon's
// projected part resumes within, as a rule (the next business day); a later
// one is read off the curve.
constexpr std::int32_t kResumeDays = 8;

// Marks the days `walk` reads. What it reads of the trade and the tables is
// read first into locals: a byte stored may alias anything, so a field read
// after one would be read again.
void mark_reads(const Plan& c, const std::vector<CurveTable>& tables, std::vector<std::vector<std::uint8_t>>& used) {
    const std::int32_t dref = tables[c.discount].reference;
    const std::int32_t pref = tables[c.projection].reference;
    std::uint8_t* const dused = used[c.discount].data();
    std::uint8_t* const pused = used[c.projection].data();
    const IndexReads& reads = *c.reads;
    // Marked from several threads at once: every writer stores the same 1.
    const auto mark = [](std::uint8_t* used_days, std::int32_t offset) {
        std::atomic_ref<std::uint8_t>(used_days[std::size_t(offset)]).store(1, std::memory_order_relaxed);
    };
    const std::span<const FixedFlowRecord> fixed(c.fixed, c.fixed_count);
    const std::span<const FloatCouponRecord> floating(c.floating, c.float_count);
    for (const FixedFlowRecord& flow : fixed) {
        const std::int32_t pay = flow.pay;
        if (pay > dref) mark(dused, pay - dref);
    }
    for (const FloatCouponRecord& r : floating) {
        const FloatCouponRecord record = r;
        if (record.pay <= dref) continue;
        if (!projected(record, pref, reads)) {
            // A coupon whose fixing is known reads its pay day on the tables,
            // a seasoned overnight one its window's end and the days its
            // projected part may resume from (the first kResumeDays of every
            // projection table, marked once per table: see mark_resume_days).
            mark(dused, record.pay - dref);
            if (record.due == INT32_MIN && record.end > pref) mark(pused, record.end - pref);
            continue;
        }
        mark(dused, record.pay - dref);
        mark(pused, record.start - pref);
        mark(pused, record.end - pref);
    }
}

// Marks the days a seasoned overnight coupon's projected part may resume
// from, for every coupon projecting off the table at once: a superset of
// what each reads, and only evaluated factors more.
void mark_resume_days(std::vector<std::uint8_t>& used) {
    std::fill_n(used.begin(), std::min(used.size(), std::size_t(kResumeDays)), std::uint8_t(1));
}

}  // namespace

void evaluate_factor_tables(PassWork& w) {
    const std::size_t chunk = w.layout.size;
    const std::size_t chunks = w.layout.count;
    const auto chunk_end = [&](std::size_t k) { return w.layout.end(k); };
    const bool fan_out = w.fan_out;
    const std::span<const Plan> plans = w.plans;
    const std::vector<Route>& routes = w.routes;
    const std::vector<std::size_t>& chunk_reads = w.chunk_reads;
    std::vector<CurveTable>& tables = w.tables;
    // One factor per (curve, day), evaluated plain in parallel.
    std::size_t days = 0;
    std::vector<std::pair<std::size_t, std::size_t>> tasks;  // (table, first day)
    for (std::size_t i = 0; i < tables.size(); ++i) {
        CurveTable& table = tables[i];
        table.offset = days;
        if (table.last < table.reference) continue;
        table.value.assign(std::size_t(table.last - table.reference + 1), 0.0);
        days += table.value.size();
        for (std::size_t first = 0; first < table.value.size(); first += kDaysPerTask) tasks.emplace_back(i, first);
    }
    // A list that reads few of those days (a book of a few thousand swaps
    // against curves read over decades) marks the days it reads, a pass over
    // its records far cheaper than a curve evaluation per day, and only those
    // are evaluated; the others stay at zero and are never read.
    constexpr std::size_t kReadsPerDayForDense = 8;
    std::size_t reads = 0;
    for (const std::size_t chunk_count : chunk_reads) reads += chunk_count;
    std::vector<std::vector<std::uint8_t>> used;
    if (reads < kReadsPerDayForDense * days) {
        used.resize(tables.size());
        for (std::size_t i = 0; i < tables.size(); ++i) used[i].assign(tables[i].value.size(), 0);
        for (const Route& route : routes) {
            if (route.ok) mark_resume_days(used[route.projection]);
        }
        for_chunks(chunks, fan_out, [&](std::size_t k) {
            for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
                if (plans[t].swap) mark_reads(plans[t], tables, used);
            }
        });
    }
    for_chunks(tasks.size(), fan_out && tasks.size() > 1, [&](std::size_t k) {
        const TapeSuspension plain;
        CurveTable& table = tables[tasks[k].first];
        const std::size_t end = std::min(table.value.size(), tasks[k].second + kDaysPerTask);
        const Date first = Date::from_serial(table.reference + std::int32_t(tasks[k].second)).value();
        if (used.empty()) {
            table.handle->discount_run(first, std::span(table.value).subspan(tasks[k].second, end - tasks[k].second));
            return;
        }
        for (std::size_t i = tasks[k].second; i < end; ++i) {
            if (!used[tasks[k].first][i]) continue;
            table.value[i] = table.handle->discount(Date::from_serial(table.reference + std::int32_t(i)).value()).value();
        }
    });
    w.days = days;
}

}  // namespace zadezozad::analytics::compiled
