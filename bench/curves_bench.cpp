// The hot path of all pricing: a discount factor on a 40-pillar log-linear
// curve, plain and recorded on the tape (goals: under 30 ns plain, under 60 ns
// recorded, no allocation once warm), and the cost of building a 40-pillar
// cubic curve, whose spline matrix is computed once per build.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "allocation_counter.hpp"
#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace {

using zadezozad::ActiveReal;
using zadezozad::Date;
using zadezozad::Tape;
namespace curves = zadezozad::curves;

const Date kRef = Date::from_ymd(2024, 3, 20).value();

std::vector<std::pair<Date, double>> pillars_40() {
    std::vector<std::pair<Date, double>> pillars;
    for (int k = 1; k <= 40; ++k) {
        // Monthly for two years, then quarterly: a typical OIS grid.
        const int months = k <= 24 ? k : 24 + 3 * (k - 24);
        pillars.emplace_back(kRef.add_months(months).value(), 0.03 + 0.01 * std::sin(0.2 * k));
    }
    return pillars;
}

// Each timed iteration queries this many dates.
constexpr int kBatch = 256;

std::vector<Date> query_dates() {
    std::vector<Date> dates;
    for (int k = 0; k < kBatch; ++k) dates.push_back(kRef.add_days(7 + 37 * k).value());
    return dates;
}

// Time per discount factor rather than per batch of kBatch queries.
void report_ns_per_query(benchmark::State& state) {
    state.counters["ns_per_query"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}

void BM_DiscountLogLinear40Plain(benchmark::State& state) {
    const auto curve = curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars_40(),
                                                                      curves::Interpolation::LogLinear)
                           .value();
    const std::vector<Date> dates = query_dates();
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        double total = 0.0;
        for (Date d : dates) total += curve.discount(d).value();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (allocations.measured()) state.counters["allocs_per_query"] = allocations.per_iteration() / kBatch;
    report_ns_per_query(state);
}
BENCHMARK(BM_DiscountLogLinear40Plain);

// Each batch records 256 discount factors on a tape holding the registered
// pillars; the tape is cleared (outside the timing) before it grows large.
void BM_DiscountLogLinear40Recorded(benchmark::State& state) {
    auto curve = curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars_40(),
                                                                curves::Interpolation::LogLinear)
                     .value();
    const std::vector<Date> dates = query_dates();
    auto ok = zadezozad::with_recording_tape([&](Tape& tape) {
        curve.register_pillars_in_place();
        int batches = 0;
        for (auto _ : state) {
            double total = 0.0;
            for (Date d : dates) total += curve.discount(d).value();
            benchmark::DoNotOptimize(total);
            if (++batches == 64) {
                state.PauseTiming();
                tape.clear();
                curve.register_pillars_in_place();
                batches = 0;
                state.ResumeTiming();
            }
        }
    });
    if (!ok) state.SkipWithError("could not open a recording");
    state.SetItemsProcessed(state.iterations() * kBatch);
    report_ns_per_query(state);
}
BENCHMARK(BM_DiscountLogLinear40Recorded);

void BM_BuildCubic40(benchmark::State& state) {
    const auto scheme = static_cast<curves::Interpolation>(state.range(0));
    const auto pillars = pillars_40();
    for (auto _ : state) {
        auto curve = curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, scheme);
        benchmark::DoNotOptimize(curve);
    }
    state.SetLabel(std::string(curves::code(scheme)));
}
BENCHMARK(BM_BuildCubic40)
    ->Arg(static_cast<int>(curves::Interpolation::LogCubic))
    ->Arg(static_cast<int>(curves::Interpolation::NaturalCubic))
    ->Unit(benchmark::kMicrosecond);

void BM_DiscountCubic40Plain(benchmark::State& state) {
    const auto curve = curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars_40(),
                                                                      curves::Interpolation::LogCubic)
                           .value();
    const std::vector<Date> dates = query_dates();
    for (auto _ : state) {
        double total = 0.0;
        for (Date d : dates) total += curve.discount(d).value();
        benchmark::DoNotOptimize(total);
    }
    report_ns_per_query(state);
}
BENCHMARK(BM_DiscountCubic40Plain);

}  // namespace
