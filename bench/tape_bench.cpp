// A pricing-shaped workload: the discounted fixed flows of a 30-year
// semi-annual swap leg on a 40-pillar curve interpolated linearly in log
// discount factor. Plain doubles against the recorded run with a full
// gradient; the ratio of the two is the cost of risk.

#include <benchmark/benchmark.h>

#include <cmath>
#include <span>
#include <vector>

#include "allocation_counter.hpp"
#include "core/active_real.hpp"
#include "core/recording_tape.hpp"

namespace {

using zadezozad::ActiveReal;

struct Curve {
    std::vector<double> times;
    std::vector<double> discount_factors;
};

Curve make_curve() {
    Curve c;
    for (int i = 0; i < 40; ++i) {
        c.times.push_back(0.25 + 0.8 * i);
        c.discount_factors.push_back(std::exp(-(0.02 + 0.0005 * i) * c.times.back()));
    }
    return c;
}

double weighted_sum(std::span<const double> values, std::span<const double> weights) {
    double total = 0.0;
    for (std::size_t k = 0; k < values.size(); ++k) total += weights[k] * values[k];
    return total;
}

// Written the way the library prices: interpolation and the sum of
// discounted flows are weighted sums, one tape statement each.
template <class Real>
Real leg_value(const std::vector<double>& times, const std::vector<Real>& discount_factors) {
    using std::exp;
    using std::log;
    std::vector<Real> log_df(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) log_df[i] = log(discount_factors[i]);
    constexpr int kFlows = 60;
    std::vector<Real> flow_df(kFlows);
    const std::vector<double> amounts(kFlows, 0.025);
    std::size_t k = 0;
    for (int flow = 1; flow <= kFlows; ++flow) {
        const double t = 0.5 * flow;
        while (k + 2 < times.size() && times[k + 1] < t) ++k;
        const double w = (t - times[k]) / (times[k + 1] - times[k]);
        const double weights[2] = {1.0 - w, w};
        const Real ln_df = weighted_sum(std::span<const Real>(&log_df[k], 2), weights);
        flow_df[flow - 1] = exp(ln_df);
    }
    return weighted_sum(std::span<const Real>(flow_df), amounts);
}

void BM_LegValuePlainDouble(benchmark::State& state) {
    const Curve curve = make_curve();
    for (auto _ : state) benchmark::DoNotOptimize(leg_value<double>(curve.times, curve.discount_factors));
}
BENCHMARK(BM_LegValuePlainDouble);

void BM_LegValueRecordedWithGradient(benchmark::State& state) {
    const Curve curve = make_curve();
    std::vector<double> gradient(curve.times.size());
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        (void)zadezozad::with_recording_tape([&](zadezozad::Tape& tape) {
            std::vector<ActiveReal> rates;
            rates.reserve(curve.discount_factors.size());
            for (double df : curve.discount_factors) rates.push_back(ActiveReal::input(df));
            ActiveReal value = leg_value<ActiveReal>(curve.times, rates);
            zadezozad::seed_and_sweep(tape, value);
            for (std::size_t i = 0; i < rates.size(); ++i) gradient[i] = tape.adjoint(rates[i].slot());
        });
        benchmark::DoNotOptimize(gradient.data());
    }
    // The workload's own vectors allocate; the tape itself must not once warm.
    state.counters["allocs_per_iter"] = allocations.per_iteration();
}
BENCHMARK(BM_LegValueRecordedWithGradient);

}  // namespace
