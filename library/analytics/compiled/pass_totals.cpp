// The rows, the totals in trade order and the recorded statement of a pass.
#include "analytics/compiled/pass_totals.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "analytics/compiled/coupon_walk.hpp"
#include "analytics/compiled/pass_work.hpp"
#include "analytics/compiled/seasoned_coupons.hpp"
#include "analytics/weighted_discounts.hpp"

namespace zadezozad::analytics::compiled {

void write_ready_rows(PassWork& w) {
    const std::size_t n = w.layout.n;
    const std::size_t chunk = w.layout.size;
    const std::size_t chunks = w.layout.count;
    const auto chunk_end = [&](std::size_t k) { return w.layout.end(k); };
    const bool fan_out = w.fan_out;
    const bool taped = w.taped;
    const bool keep_rows = w.keep_rows;
    const time::Currency& reporting = w.reporting;
    const std::vector<const Trade*>& trades = w.trades;
    const auto place = [&](std::size_t t) { return w.place(t); };
    ForwardPass& pass = w.pass;
    const std::span<const Plan> plans = w.plans;
    const std::vector<CurrencyRate>& rates = w.rates;
    const std::vector<double>& values = w.values;
    const std::vector<std::uint32_t>& general = w.general;
    const std::vector<double>& rest_values = w.rest_values;
    const std::vector<std::uint8_t>& by_hand = w.by_hand;
    const std::vector<std::uint8_t>& rest_failed = w.rest_failed;
    std::vector<std::vector<TradeRealised>>& realised = w.realised;
    w.ready.assign(n, 0);
    std::vector<std::uint16_t>& ready = w.ready;
    // A ready trade's whole local value and its value in the reporting
    // currency take the places of its walked value and its other coupons',
    // which nothing reads again; `ready` holds its currency's place plus one,
    // so the totals need not read its plan.
    const std::span<double> locals(w.values);
    const std::span<double> bases(w.rest_values);
    for_chunks(chunks, fan_out, [&](std::size_t k) {
        // Realised days valued by hand are not read again: freed here, on
        // the pool, rather than one by one on the calling thread.
        if (taped) std::erase_if(realised[k], [&](const TradeRealised& entry) { return by_hand[entry.first] != 0; });
        for (std::size_t t = k * chunk; t < chunk_end(k); ++t) {
            const Plan& plan = plans[t];
            if (!plan.swap || !std::isfinite(values[t])) continue;
            if (general[t] != kNoCoupon && (taped ? !by_hand[t] : rest_failed[t] != 0)) continue;
            const CurrencyRate& rate = rates[plan.currency];
            const double local = values[t] + (general[t] != kNoCoupon ? rest_values[t] : 0.0);
            if (!rate.rate || !std::isfinite(local)) continue;
            const double base = rate.ccy == reporting ? local : local * rate.weight;
            if (!std::isfinite(base)) continue;
            locals[t] = local;
            bases[t] = base;
            ready[t] = std::uint16_t(plan.currency + 1);
            if (keep_rows) pass.rows[place(t)] = {TradeId(trades[t]->id()), ActiveReal(local), ActiveReal(base), rate.ccy};
        }
    });
}

std::expected<void, PositionError> sum_rows(PassWork& w) {
    const std::size_t chunk = w.layout.size;
    const std::size_t count = w.count;
    const bool taped = w.taped;
    const bool keep_rows = w.keep_rows;
    const market::MarketContext& ctx = w.ctx;
    const time::Currency& reporting = w.reporting;
    const PassReuse* const reuse = w.reuse;
    const std::vector<const Trade*>& trades = w.trades;
    const std::vector<std::size_t>& book_ends = w.book_ends;
    const auto is_kept = [&](std::size_t t) { return w.is_kept(t); };
    const std::vector<TradeAttribution>* const kept_rows = w.kept_rows;
    ForwardPass& pass = w.pass;
    const std::span<const Plan> plans = w.plans;
    const std::vector<CurveTable>& tables = w.tables;
    const std::vector<CurrencyRate>& rates = w.rates;
    const std::vector<double>& values = w.values;
    const std::vector<std::uint32_t>& general = w.general;
    const std::vector<FixingTable>& fixing_tables = w.fixing_tables;
    const std::vector<BusinessDaySteps>& steps = w.steps;
    const std::vector<std::shared_ptr<const DailyCompoundingTable>>& compounding = w.compounding;
    const std::vector<std::vector<TradeRealised>>& realised = w.realised;
    const auto realised_of = [&](std::size_t t) -> const RealisedDays* {
        const std::vector<TradeRealised>& list = realised[t / chunk];
        const auto at = std::ranges::lower_bound(list, t, {}, &TradeRealised::first);
        return at != list.end() && at->first == t ? &at->second : nullptr;
    };
    const std::vector<std::uint8_t>& by_hand = w.by_hand;
    const std::vector<double>& rest_values = w.rest_values;
    std::vector<std::vector<std::pair<std::size_t, PositionError>>>& rest_errors = w.rest_errors;
    const CdsPass& cds = w.cds;
    const std::vector<std::uint16_t>& ready = w.ready;
    const std::span<const double> locals(w.values);
    const std::span<const double> bases(w.rest_values);
    ReadsNoted* one_by_one = w.noting ? &*w.noting : nullptr;
    std::vector<ActiveReal>& recorded = w.recorded;  // what the per-trade path recorded, with its weight
    std::vector<double>& recorded_weights = w.recorded_weights;
    w.local_by_currency.assign(rates.size(), 0.0);
    std::vector<double>& local_by_currency = w.local_by_currency;
    double& total = w.total;
    // The trades valued one by one, folded as they are recorded.
    FoldedSum folded;
    double folded_value = 0.0;
    double book_total = 0.0;
    std::size_t book = 0;
    for (std::size_t at = 0, next = 0; at < count; ++at) {
        // Each book's rows sum in trade order, and the books' sums in book
        // order, as books valued one after another add up.
        while (at == book_ends[book]) {
            total += book_total;
            book_total = 0.0;
            ++book;
        }
        if (is_kept(at)) {
            book_total += (*kept_rows)[at].npv_base.value();
            continue;
        }
        const std::size_t t = next++;  // among the trades valued
        const Plan& plan = plans[t];
        const Trade& trade = *trades[t];
        if (ready[t]) {
            local_by_currency[ready[t] - 1] += locals[t];
            book_total += bases[t];
            continue;
        }
        if (plan.swap && std::isfinite(values[t])) {
            const CurrencyRate& rate = rates[plan.currency];
            double local = values[t];
            if (general[t] != kNoCoupon && (!taped || by_hand[t])) {
                if (!taped) {
                    for (auto& [failed, error] : rest_errors[t / chunk]) {
                        if (failed == t) return std::unexpected(std::move(error));
                    }
                }
                local += rest_values[t];
            } else if (general[t] != kNoCoupon) {
                auto rest = general_coupons(*plan.swap, *tables[plan.discount].handle,
                                            *tables[plan.projection].handle, ctx, *plan.reads, fixing_tables, steps,
                                            compounding, general[t], false, realised_of(t));
                if (!rest) return std::unexpected(std::move(rest.error()));
                local += rest->value();
                recorded.push_back(*rest);
                recorded_weights.push_back(rate.weight);
            }
            if (std::isfinite(local)) {
                if (!rate.rate) {
                    auto failed = ctx.fx.convert(local, rate.ccy, reporting);
                    if (!failed) return std::unexpected(PositionError::fx(std::move(failed.error())));
                }
                const double base = rate.ccy == reporting ? local : local * rate.weight;
                if (std::isfinite(base)) {
                    local_by_currency[plan.currency] += local;
                    book_total += base;
                    if (keep_rows) pass.rows[at] = {TradeId(trade.id()), ActiveReal(local), ActiveReal(base), rate.ccy};
                    continue;
                }
            }
            if (taped && general[t] != kNoCoupon && !by_hand[t]) {  // the per-trade path below records it afresh
                recorded.pop_back();
                recorded_weights.pop_back();
            }
        }
        if (!cds.served.empty() && cds.served[t]) {
            book_total += cds.base[t];
            if (keep_rows) {
                pass.rows[at] = {TradeId(trade.id()), ActiveReal(cds.local[t]), ActiveReal(cds.base[t]), cds.currency[t]};
            }
            continue;
        }
        // The per-trade path: an uncompiled trade, or one whose value
        // overflowed, reported as that path reports it. Recorded, the trade's
        // recording is folded into the partials of these trades over what the
        // pass holds (the market's inputs), so the pass keeps one trade's
        // recording at a time and the trades' rows.
        const std::uint32_t mark = taped ? active_tape().slot_count() : 0;
        PricedTrade priced = one_by_one != nullptr ? one_by_one->priced(trade, (*reuse->reads)[at]) : trade.priced(ctx);
        if (!priced) return std::unexpected(std::move(priced.error()));
        auto [local, ccy] = std::move(*priced);
        auto base = in_reporting_currency(local, ccy, reporting, ctx);
        if (!base) return std::unexpected(std::move(base.error()));
        book_total += base->value();
        if (taped) {
            active_tape().fold_into(mark, base->slot(), folded);
            folded_value += base->value();
            local = local.passive();
            *base = base->passive();
        }
        if (keep_rows) pass.rows[at] = {TradeId(trade.id()), local, *base, ccy};
    }
    total += book_total;
    if (taped) {
        if (const std::uint32_t slot = active_tape().record_folded(folded); slot != kNoSlot) {
            recorded.push_back(ActiveReal::on_slot(folded_value, slot));
            recorded_weights.push_back(1.0);
        }
    }
    if (cds.recorded) {
        recorded.push_back(*cds.recorded);
        recorded_weights.push_back(1.0);
    }
    return {};
}

ActiveReal recorded_total(PassWork& w) {
    const bool fan_out = w.fan_out;
    const std::size_t days = w.days;
    const time::Currency& reporting = w.reporting;
    GradientRows& grads = *w.grads;
    const std::vector<CurveTable>& tables = w.tables;
    const std::vector<CurrencyRate>& rates = w.rates;
    const std::vector<double>& local_by_currency = w.local_by_currency;
    const FixingPlaces& places = *w.places;
    const std::vector<FixingPartials>& owed = w.owed;
    const std::vector<ActiveReal>& recorded = w.recorded;
    const std::vector<double>& recorded_weights = w.recorded_weights;
    const double total = w.total;
    // One statement for the whole pass: each curve's factors weighted by
    // their sensitivities (summed day by day, chunk by chunk in order), as
    // the curve records them; each realised fixing the coupons valued by hand
    // read; each exchange rate with the local value it converts; what the
    // per-trade path recorded.
    std::vector<double> summed(days, 0.0);
    const std::size_t day_blocks = (days + kDaysPerTask - 1) / kDaysPerTask;
    for_chunks(day_blocks, fan_out && day_blocks > 1, [&](std::size_t b) {
        const std::size_t end = std::min(days, (b + 1) * kDaysPerTask);
        for (std::size_t k = 0; k < grads.rows(); ++k) {
            const double* grad = grads.row(k);
            for (std::size_t i = b * kDaysPerTask; i < end; ++i) summed[i] += grad[i];
        }
    });
    std::vector<ActiveReal> factors;
    std::vector<double> partials;
    for (const CurveTable& table : tables) {
        if (table.value.empty()) continue;
        const std::span<const double> by_day(summed.data() + table.offset, table.value.size());
        factors.push_back(weighted_discounts(*table.handle, Date::from_serial(table.reference).value(), by_day));
        partials.push_back(1.0);
    }
    for (std::size_t c = 0; c < rates.size(); ++c) {
        if (rates[c].ccy == reporting || !rates[c].rate || local_by_currency[c] == 0.0) continue;
        factors.push_back(*rates[c].rate);
        partials.push_back(local_by_currency[c]);
    }
    for (std::size_t place = 0; place < places.size(); ++place) {
        double partial = 0.0;
        for (const FixingPartials& chunk_owed : owed) partial += chunk_owed.by_place[place];
        if (partial == 0.0) continue;
        factors.push_back(places.input(place));
        partials.push_back(partial);
    }
    for (const FixingPartials& chunk_owed : owed) {
        factors.insert(factors.end(), chunk_owed.fixings.begin(), chunk_owed.fixings.end());
        partials.insert(partials.end(), chunk_owed.partials.begin(), chunk_owed.partials.end());
    }
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        factors.push_back(recorded[i]);
        partials.push_back(recorded_weights[i]);
    }
    return linearized(total, factors, partials);
}

}  // namespace zadezozad::analytics::compiled
