// Index and template lookups, which product building and curve calibration
// make for every pillar and trade, and the FX spot and forward value dates.

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/period.hpp"

namespace {

using namespace zadezozad;

void count_allocations(benchmark::State& state, long before) {
    state.counters["allocs/call"] = benchmark::Counter(
        static_cast<double>(bench::allocations() - before) / static_cast<double>(state.iterations()));
}

// One map probe and one builder call, calendar resolution included.
void BM_IndexLookupByCode(benchmark::State& state) {
    const char* code = state.range(0) == 0 ? "eur-euribor-6m" : "CNH-HIBOR-3M";
    const long before = bench::allocations();
    for (auto _ : state) benchmark::DoNotOptimize(indices::registry::lookup(code));
    count_allocations(state, before);
    state.SetLabel(code);
}
BENCHMARK(BM_IndexLookupByCode)->Arg(0)->Arg(1);
// Pricing threads resolve indices side by side; none of them may wait.
BENCHMARK(BM_IndexLookupByCode)->Arg(0)->Threads(8)->UseRealTime();

// An already canonical key takes no lock and copies nothing but the result.
void BM_CanonicalFixingKeyOfAName(benchmark::State& state) {
    const long before = bench::allocations();
    for (auto _ : state) benchmark::DoNotOptimize(indices::registry::canonical_fixing_key("SOFR"));
    count_allocations(state, before);
}
BENCHMARK(BM_CanonicalFixingKeyOfAName);

void BM_TemplateLookup(benchmark::State& state) {
    const char* code = state.range(0) == 0 ? "EUR-USD-ESTR-SOFR-BASIS" : "usd-sofr-ois";
    const long before = bench::allocations();
    for (auto _ : state) benchmark::DoNotOptimize(templates::registry::lookup(code));
    count_allocations(state, before);
    state.SetLabel(code);
}
BENCHMARK(BM_TemplateLookup)->Arg(0)->Arg(1);

void BM_FxSpot(benchmark::State& state) {
    const auto eur = time::Currency::of("EUR");
    const auto gbp = time::Currency::of("GBP");
    const Date trade = *Date::from_ymd(2024, 7, 2);
    const long before = bench::allocations();
    for (auto _ : state) benchmark::DoNotOptimize(indices::fx_conventions::resolve_spot(eur, gbp, trade));
    count_allocations(state, before);
}
BENCHMARK(BM_FxSpot);

// Spot and the forward step share one calendar resolution.
void BM_FxForwardValueDate(benchmark::State& state) {
    const auto eur = time::Currency::of("EUR");
    const auto usd = time::Currency::of("USD");
    const Date trade = *Date::from_ymd(2024, 5, 29);
    const time::Period tenor(3, time::PeriodEnum::Month);
    const long before = bench::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(indices::fx_conventions::forward_value_date(eur, usd, trade, tenor));
    }
    count_allocations(state, before);
}
BENCHMARK(BM_FxForwardValueDate);

}  // namespace
