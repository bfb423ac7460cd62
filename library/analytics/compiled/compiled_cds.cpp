// The single-name CDS of a compiled pass: contracts grouped by the curves
// they share, each group valued on the pool from shared integrals, and with a
// recording one statement over what they read. Reads the trades' built
// instruments and the credit instruments' shared legs.
#include "analytics/compiled/compiled_cds.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "core/tape_suspension.hpp"
#include "core/worker_pool.hpp"
#include "instruments/credit/cds/cds_shared_legs.hpp"

namespace zadezozad::analytics {

namespace {

using instruments::credit::CdsStatic;
using instruments::credit::SharedCdsContract;
using instruments::credit::SharedCdsValues;

// What resolves a contract's curves and recovery: its entity, currency and
// collateral (the texts are the instruments', alive for the pass).
struct CurveKey {
    std::string_view entity;
    std::string_view currency;
    std::optional<std::string_view> collateral;
    bool operator==(const CurveKey&) const = default;
};
struct CurveKeyHash {
    std::size_t operator()(const CurveKey& k) const {
        const std::hash<std::string_view> h;
        std::size_t seed = h(k.entity);
        seed ^= h(k.currency) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        if (k.collateral) seed ^= h(*k.collateral) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// The trades on one discount curve, one survival curve, one currency and
// one protection day count.
struct Group {
    curves::SharedCurve discount;
    curves::SharedDefaultCurve survival;
    time::Currency currency = time::Currency::of("USD");
    std::vector<std::size_t> trades;
    std::vector<SharedCdsContract> contracts;
    SharedCdsValues result;
    bool ok = false;
    std::size_t rate = 0;
    std::size_t table = 0;  // of its discount curve's days
};

// A key's resolution: its curves when they resolve, and its groups, one per
// protection day count met (none where the integrals cannot be shared).
constexpr std::size_t kNotShared = SIZE_MAX;
struct Resolved {
    std::optional<market::ResolvedInputs> inputs;
    std::optional<time::Currency> currency;
    std::vector<std::pair<time::DayCountFraction, std::size_t>> groups;
};

struct Rate {
    time::Currency ccy;
    std::expected<ActiveReal, fx::FxError> rate;
    double weight = 0.0;
    double local = 0.0;  // the served trades' value in this currency
};


// The candidates' contracts grouped by the curves, currency and protection
// day count that let them share integrals, each key resolved once.
std::vector<Group> grouped_contracts(std::span<const Trade* const> trades, std::span<const char> candidates,
                                     const market::MarketContext& ctx) {
    const std::size_t n = trades.size();
    std::unordered_map<CurveKey, Resolved, CurveKeyHash> resolved;
    std::vector<Group> groups;
    for (std::size_t t = 0; t < n; ++t) {
        if (!candidates[t]) continue;
        const products::AnyInstrument* instrument = trades[t]->built_instrument(ctx);
        const CdsStatic* cds = instrument != nullptr ? instrument->as<CdsStatic>() : nullptr;
        if (cds == nullptr || cds->spread.has_slot()) continue;
        const CurveKey key{cds->reference_entity, cds->currency,
                           cds->collateral ? std::optional<std::string_view>(*cds->collateral) : std::nullopt};
        auto [at, fresh] = resolved.try_emplace(key);
        Resolved& r = at->second;
        if (fresh) {
            auto factors = cds->risk_factors();
            auto inputs = factors ? ctx.resolve_inputs(*factors) : std::unexpected(factors.error());
            auto ccy = time::Currency::from_str(cds->currency);
            if (inputs && inputs->credit && ccy) {
                r.inputs = std::move(*inputs);
                r.currency = *ccy;
            }
        }
        if (!r.inputs) continue;
        std::size_t g = 0;
        while (g < r.groups.size() && r.groups[g].first != cds->protection_day_count) ++g;
        if (g == r.groups.size()) {
            std::size_t index = kNotShared;
            if (instruments::credit::integrals_shareable(**r.inputs->credit, cds->protection_day_count)) {
                Group& group = groups.emplace_back();
                group.discount = r.inputs->discount;
                group.survival = *r.inputs->credit;
                group.currency = *r.currency;
                index = groups.size() - 1;
            }
            r.groups.emplace_back(cds->protection_day_count, index);
        }
        if (r.groups[g].second == kNotShared) continue;
        auto recovery = cds->resolve_recovery(r.inputs->recovery);
        if (!recovery) continue;
        Group& group = groups[r.groups[g].second];
        group.trades.push_back(t);
        // The cached instrument's grid was checked against its terms when it was cached.
        group.contracts.push_back(SharedCdsContract{cds, *recovery, cds->grid.get()});
    }
    return groups;
}

// Exchange rates, once per currency; a currency that does not convert
// leaves its trades to the per-trade path.
std::vector<Rate> group_rates(std::vector<Group>& groups, const time::Currency& reporting,
                              const market::MarketContext& ctx) {
    std::vector<Rate> rates;
    for (Group& group : groups) {
        std::size_t c = 0;
        while (c < rates.size() && rates[c].ccy != group.currency) ++c;
        if (c == rates.size()) {
            rates.push_back({group.currency, group.currency == reporting
                                                 ? std::expected<ActiveReal, fx::FxError>(ActiveReal(1.0))
                                                 : ctx.fx.convert(1.0, group.currency, reporting)});
            if (rates.back().rate) rates.back().weight = rates.back().rate->value();
        }
        group.rate = c;
    }
    return rates;
}

// Values each group on its discount curve's table, built first.
void value_groups(std::vector<Group>& groups, const std::vector<Rate>& rates, bool fan_out, bool taped) {
    // Each discount curve's factors by day, once for all the names on it, up
    // to the last day any of their contracts reads: where the names together
    // read more factors than the days hold (a name's contracts read about two
    // dates a period of the longest of them), else each name asks the curve.
    struct Reads {
        const curves::YieldCurve* curve;
        Date last;
        std::size_t factors = 0;
    };
    std::vector<Reads> reads;
    for (Group& group : groups) {
        std::size_t c = 0;
        while (c < reads.size() && reads[c].curve != group.discount.get()) ++c;
        if (c == reads.size()) reads.push_back({group.discount.get(), group.discount->reference_date()});
        group.table = c;
        std::size_t periods = 0;
        for (const SharedCdsContract& contract : group.contracts) {
            Date last = std::max(contract.cds->maturity_date, contract.cds->cash_settlement_date);
            if (contract.grid != nullptr && !contract.grid->periods.empty()) {
                last = std::max(last, contract.grid->periods.back().payment);
                periods = std::max(periods, contract.grid->periods.size());
            }
            reads[c].last = std::max(reads[c].last, last);
        }
        reads[c].factors += 2 * periods + 2;
    }
    std::vector<std::unique_ptr<const instruments::credit::SharedDiscount>> tables(reads.size());
    const auto build_table = [&](std::size_t c) {
        const TapeSuspension plain;
        const Date first = reads[c].curve->reference_date();
        const bool tabled = reads[c].factors > std::size_t(reads[c].last - first);
        tables[c] = std::make_unique<const instruments::credit::SharedDiscount>(*reads[c].curve,
                                                                                tabled ? reads[c].last : first);
    };
    if (fan_out && reads.size() > 1) {
        core::run_in_pool([&] { tbb::parallel_for(std::size_t{0}, reads.size(), build_table); });
    } else {
        for (std::size_t c = 0; c < reads.size(); ++c) build_table(c);
    }
    if (taped) {
        // A survival curve keeps its cumulative hazards once computed: taken
        // here, on the recording, before the groups read their values plain.
        std::vector<ActiveReal> first;
        for (const Group& group : groups) {
            const Date from = group.survival->reference_date();
            group.survival->survival_probabilities({&from, 1}, first);
        }
    }
    const auto value_group = [&](std::size_t g) {
        const TapeSuspension plain;
        Group& group = groups[g];
        if (!rates[group.rate].rate) return;
        group.ok = instruments::credit::value_sharing_integrals(group.contracts, *tables[group.table],
                                                                *group.survival, taped, group.result)
                       .has_value();
    };
    if (fan_out && groups.size() > 1) {
        core::run_in_pool([&] { tbb::parallel_for(std::size_t{0}, groups.size(), value_group); });
    } else {
        for (std::size_t g = 0; g < groups.size(); ++g) value_group(g);
    }
}

// The trades of the groups valued whose values are finite, served; recorded,
// a group counts whole or not at all.
void serve_trades(std::vector<Group>& groups, std::vector<Rate>& rates, const time::Currency& reporting, bool taped,
                  CdsPass& pass) {
    for (Group& group : groups) {
        if (!group.ok) continue;
        Rate& rate = rates[group.rate];
        // Recorded, a group counts whole or not at all: its partials are of its sum.
        bool finite = true;
        for (std::size_t i = 0; i < group.trades.size(); ++i) {
            const double local = group.result.values[i];
            const double base = group.currency == reporting ? local : local * rate.weight;
            if (!std::isfinite(local) || !std::isfinite(base)) {
                finite = false;
                continue;
            }
            const std::size_t t = group.trades[i];
            pass.served[t] = 1;
            pass.local[t] = local;
            pass.base[t] = base;
            pass.currency[t] = group.currency;
        }
        if (taped && !finite) {
            for (const std::size_t t : group.trades) pass.served[t] = 0;
            group.ok = false;
        }
    }
}

// One statement: each survival probability read with its partial, each
// discount factor once per (curve, day) with the partials of every group
// summed, each exchange rate with the local value it converts.
ActiveReal recorded_total(std::vector<Group>& groups, std::vector<Rate>& rates, const time::Currency& reporting,
                          const CdsPass& pass) {
    std::vector<ActiveReal> operands;
    std::vector<double> partials;
    std::vector<ActiveReal> survival;
    struct DayPartials {
        const curves::YieldCurve* curve;
        Date reference;
        std::vector<double> by_day;
        std::vector<char> read;  // by day: whether any contract read the factor
    };
    std::vector<DayPartials> discount_partials;
    double total = 0.0;
    for (Group& group : groups) {
        if (!group.ok) continue;
        Rate& rate = rates[group.rate];
        for (std::size_t i = 0; i < group.trades.size(); ++i) {
            rate.local += group.result.values[i];
            total += pass.base[group.trades[i]];
        }
        const SharedCdsValues& r = group.result;
        group.survival->survival_probabilities(r.survival_dates, survival);
        // Partials that cancel (a bought and a sold contract) are kept: the
        // statement still reads what the trades read, so their curves keep
        // their risk rows at zero.
        for (std::size_t k = 0; k < survival.size(); ++k) {
            operands.push_back(survival[k]);
            partials.push_back(r.survival_partials[k] * rate.weight);
        }
        std::size_t c = 0;
        while (c < discount_partials.size() && discount_partials[c].curve != group.discount.get()) ++c;
        if (c == discount_partials.size()) {
            discount_partials.push_back({group.discount.get(), group.discount->reference_date(), {}, {}});
        }
        DayPartials& days = discount_partials[c];
        for (std::size_t k = 0; k < r.discount_dates.size(); ++k) {
            const auto day = std::size_t(r.discount_dates[k] - days.reference);
            if (day >= days.by_day.size()) {
                days.by_day.resize(day + 1, 0.0);
                days.read.resize(day + 1, 0);
            }
            days.by_day[day] += r.discount_partials[k] * rate.weight;
            days.read[day] = 1;
        }
    }
    for (const DayPartials& days : discount_partials) {
        for (std::size_t day = 0; day < days.by_day.size(); ++day) {
            if (!days.read[day]) continue;
            operands.push_back(days.curve->discount(days.reference.add_days(std::int64_t(day)).value()));
            partials.push_back(days.by_day[day]);
        }
    }
    for (const Rate& rate : rates) {
        if (rate.ccy == reporting || !rate.rate || rate.local == 0.0) continue;
        operands.push_back(*rate.rate);
        partials.push_back(rate.local);
    }
    return linearized(total, operands, partials);
}

}  // namespace

CdsPass compiled_cds(std::span<const Trade* const> trades, std::span<const char> candidates,
                     const time::Currency& reporting, const market::MarketContext& ctx, bool fan_out) {
    const std::size_t n = trades.size();
    CdsPass pass;
    std::vector<Group> groups = grouped_contracts(trades, candidates, ctx);
    if (groups.empty()) return pass;
    pass.served.assign(n, 0);
    pass.local.assign(n, 0.0);
    pass.base.assign(n, 0.0);
    pass.currency.assign(n, reporting);
    std::vector<Rate> rates = group_rates(groups, reporting, ctx);
    const bool taped = active_tape_or_null() != nullptr;
    value_groups(groups, rates, fan_out, taped);
    serve_trades(groups, rates, reporting, taped, pass);
    if (!taped) return pass;
    pass.recorded = recorded_total(groups, rates, reporting, pass);
    return pass;
}

}  // namespace zadezozad::analytics
