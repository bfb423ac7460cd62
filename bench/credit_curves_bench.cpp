// Survival queries as a CDS leg makes them: quarterly dates over ten years on
// a ten-pillar curve. The ISDA-shaped curve should cost one bisection, one
// year fraction and one exponential per query once its cumulative hazards are
// cached, and allocate nothing.

#include <benchmark/benchmark.h>

#include <vector>

#include "allocation_counter.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "curves/credit/survival_curve.hpp"

namespace {

using zadezozad::Date;
namespace curves = zadezozad::curves;

const Date kRef = Date::from_ymd(2024, 3, 20).value();

std::vector<Date> pillar_dates() {
    std::vector<Date> dates;
    for (int year = 1; year <= 10; ++year) dates.push_back(kRef.add_months(12 * year).value());
    return dates;
}

std::vector<Date> query_dates() {
    std::vector<Date> dates;
    for (int quarter = 1; quarter <= 40; ++quarter) dates.push_back(kRef.add_months(3 * quarter).value().add_days(1).value());
    return dates;
}

template <class Curve>
void run_queries(benchmark::State& state, const Curve& curve) {
    const std::vector<Date> dates = query_dates();
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        double total = 0.0;
        for (Date d : dates) total += curve.survival_probability(d).value().value();
        benchmark::DoNotOptimize(total);
    }
    if (allocations.measured()) state.counters["allocs_per_iter"] = allocations.per_iteration();
}

void BM_IsdaSurvivalQueries(benchmark::State& state) {
    std::vector<double> hazards;
    for (int i = 0; i < 10; ++i) hazards.push_back(0.01 + 0.001 * i);
    const auto curve = curves::IsdaSurvivalCurve::create(kRef, hazards, pillar_dates()).value();
    run_queries(state, curve);
}
BENCHMARK(BM_IsdaSurvivalQueries);

void BM_SurvivalCurveLogLinearQueries(benchmark::State& state) {
    std::vector<std::pair<Date, double>> pillars;
    double p = 1.0;
    for (Date d : pillar_dates()) pillars.emplace_back(d, p *= 0.985);
    const auto curve = curves::SurvivalCurve::create(kRef, pillars).value();
    run_queries(state, curve);
}
BENCHMARK(BM_SurvivalCurveLogLinearQueries);

}  // namespace
