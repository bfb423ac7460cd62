// Fitted bond curves: the seven Bunds of a 2027-2029 sector on 10 June 2026,
// settled T+0 and T+2, fitted by Nelson-Siegel and Svensson with equal
// weights, with the allocations of one fit once warm. The grid solves the
// betas twice at each of 48 decays (Svensson: 2,304 pairs), from the node
// before's and from the form's own, on one set of buffers, so a
// fit's allocations come from preparing its bonds, its polishes (a few dozen
// buffers each) and its report: a count that does not grow with the nodes.

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "instruments/rates/bonds/fitted_bond_fit.hpp"
#include "instruments/rates/bonds/parametric_box_search.hpp"

namespace {

using namespace zadezozad;

Date iso(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

std::vector<std::pair<bonds::BondStatic, bonds::BondQuote>> bund_sector(std::uint16_t settlement_days) {
    struct Row {
        double coupon;
        Date issue, maturity;
        double clean;
    };
    const std::vector<Row> rows{{0.00875, iso(2022, 2, 15), iso(2027, 2, 15), 100.8951},
                                {0.001, iso(2022, 3, 15), iso(2027, 3, 15), 100.319},
                                {0.001, iso(2024, 4, 15), iso(2027, 4, 15), 100.3277},
                                {0.00375, iso(2022, 8, 15), iso(2027, 8, 15), 100.592},
                                {0.015, iso(2023, 1, 15), iso(2028, 1, 15), 102.223},
                                {0.001, iso(2023, 2, 15), iso(2028, 2, 15), 99.9157},
                                {0.0025, iso(2022, 1, 15), iso(2029, 1, 15), 100.3558}};
    std::vector<std::pair<bonds::BondStatic, bonds::BondQuote>> universe;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        bonds::BondStatic s;
        s.instrument_id = "DE" + std::to_string(k);
        s.currency = "EUR";
        s.coupon_rate = rows[k].coupon;
        s.day_count = time::DayCountFraction::ActActIcma;
        s.payment_frequency = time::Frequency::Annual;
        s.issue = rows[k].issue;
        s.maturity = rows[k].maturity;
        s.settlement_days = settlement_days;
        universe.emplace_back(std::move(s), bonds::BondQuote{rows[k].clean, bonds::BondMeasure::CleanPrice,
                                                             bonds::QuoteUnits::PercentOfPar});
    }
    return universe;
}

// Arguments: settlement days, then 1 for Svensson or 0 for Nelson-Siegel.
void BM_BundSectorFit(benchmark::State& state) {
    const auto universe = bund_sector(static_cast<std::uint16_t>(state.range(0)));
    const bool svensson = state.range(1) == 1;
    const models::FittedForm form = svensson ? models::FittedForm(models::fitted::Svensson{})
                                             : models::FittedForm(models::fitted::NelsonSiegel{});
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        benchmark::DoNotOptimize(
            instruments::fit_bond_curve(iso(2026, 6, 10), universe, form, models::FitWeights::Equal));
    }
    state.counters["allocs_per_fit"] = allocations.per_iteration();
    state.counters["grid_nodes"] = svensson ? instruments::kDecayNodes * instruments::kDecayNodes
                                            : instruments::kDecayNodes;
}
BENCHMARK(BM_BundSectorFit)->Args({0, 1})->Args({2, 1})->Args({0, 0})->Args({2, 0})->Unit(benchmark::kMillisecond);

}  // namespace
