// The walk stage: every planned trade valued over the factor tables.
#include "analytics/compiled/coupon_walk.hpp"

#include <memory>
#include <vector>

#include "analytics/compiled/pass_work.hpp"
#include "core/tape_suspension.hpp"

namespace zadezozad::analytics::compiled {

void walk_trades(PassWork& w) {
    const std::size_t n = w.layout.n;
    const std::size_t chunk = w.layout.size;
    const std::size_t chunks = w.layout.count;
    const auto chunk_end = [&](std::size_t k) { return w.layout.end(k); };
    const bool fan_out = w.fan_out;
    const bool taped = w.taped;
    const bool keep_rows = w.keep_rows;
    const bool keeping = w.keeping;
    const std::size_t count = w.count;
    const time::Currency& reporting = w.reporting;
    ForwardPass& pass = w.pass;
    const std::span<const Plan> plans = w.plans;
    const std::vector<CurveTable>& tables = w.tables;
    const std::vector<CurrencyRate>& rates = w.rates;
    const std::size_t days = w.days;
    w.values.assign(n, 0.0);
    w.general.assign(n, kNoCoupon);  // the first coupon the tables do not serve
    w.known_storage = std::make_unique_for_overwrite<KnownCoupons[]>(taped ? n : 0);
    w.known = std::span<KnownCoupons>(w.known_storage.get(), taped ? n : 0);
    std::vector<double>& values = w.values;
    std::vector<std::uint32_t>& general = w.general;
    const std::span<KnownCoupons> known = w.known;
    // d value / d factor per chunk, one row of `days` each, in a buffer the
    // calling thread keeps from pass to pass: megabytes that would otherwise
    // be mapped and faulted in afresh by every recorded pass.
    GradientRows& grads = w.grads.emplace(taped ? chunks : 0, taped ? days : 0);
    // The rows are laid out meanwhile, on one more task: the first, which
    // the calling thread takes up at once (a hundred thousand rows are
    // megabytes of fresh memory) while the other threads take up the chunks,
    // the longest tasks of the pass.
    for_chunks(chunks + 1, fan_out, [&](std::size_t task) {
        if (task == 0) {
            if (keep_rows && !keeping) {
                pass.rows.resize(count, TradeAttribution{TradeId(), ActiveReal(0.0), ActiveReal(0.0), reporting});
            }
            return;
        }
        const std::size_t k = task - 1;
        const TapeSuspension plain;
        double* grad = nullptr;
        if (taped) {
            grad = grads.zeroed(k);
        }
        const std::size_t end = chunk_end(k);
        for (std::size_t t = k * chunk; t < std::min(end, k * chunk + kLookAhead); ++t) prefetch_records(plans[t]);
        for (std::size_t t = k * chunk; t < end; ++t) {
            if (t + kLookAhead < end) prefetch_records(plans[t + kLookAhead]);
            const Plan& plan = plans[t];
            if (taped) known[t].first = kNoCoupon;
            if (!plan.swap) continue;
            std::uint32_t rest = kNoCoupon;
            const CurveTable& d = tables[plan.discount];
            const CurveTable& p = tables[plan.projection];
            values[t] = taped ? walk<true>(plan, d, p, rest, rates[plan.currency].weight, grad, &known[t])
                              : walk<false>(plan, d, p, rest);
            general[t] = rest;
        }
    });
}

}  // namespace zadezozad::analytics::compiled
