#include <benchmark/benchmark.h>

#include "market/fx_spot_conventions.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/time/currency.hpp"

namespace {

using namespace zadezozad;

// One map probe and one builder call, calendar resolution included.
void BM_IndexLookupByCode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(indices::registry::lookup("eur-euribor-6m"));
}
BENCHMARK(BM_IndexLookupByCode);

// An already canonical key takes no lock and copies nothing but the result.
void BM_CanonicalFixingKeyOfAName(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(indices::registry::canonical_fixing_key("SOFR"));
}
BENCHMARK(BM_CanonicalFixingKeyOfAName);

void BM_TemplateLookup(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(templates::registry::lookup("EUR-USD-ESTR-SOFR-BASIS"));
}
BENCHMARK(BM_TemplateLookup);

void BM_FxSpot(benchmark::State& state) {
    const auto eur = time::Currency::of("EUR");
    const auto gbp = time::Currency::of("GBP");
    const Date trade = *Date::from_ymd(2024, 7, 2);
    for (auto _ : state) benchmark::DoNotOptimize(market::fx_conventions::resolve_spot(eur, gbp, trade));
}
BENCHMARK(BM_FxSpot);

}  // namespace
