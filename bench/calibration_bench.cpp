// The rates calibration on 30 USD SOFR OIS quotes (1W to 60Y): the staged
// solve (helpers built inside the loop, as a caller rebuilding a curve does),
// the same solve with its Jacobian, the Newton evaluations it takes, a
// smoothed least-squares solve on a 40-date grid, and 10,000 consecutive
// solves. bench/quantlib_sofr_bootstrap.py times QuantLib on the same quotes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "../tests/library/curves/calibration_core/test_rate_helpers.hpp"
#include "allocation_counter.hpp"
#include "curves/calibration_core/calibration_system.hpp"

namespace {

using namespace zadezozad;
using namespace zadezozad::curves;
using curves::testing::OisParHelper;
using curves::testing::ymd;

struct SofrQuote {
    const char* tenor;
    double quote;
};
struct SofrDiscount {
    int ymd[3];
    double discount;
};
#include "../tests/library/curves/calibration_core/sofr_ois_quantlib.inc"

const Date kRef = ymd(kSofrReference[0], kSofrReference[1], kSofrReference[2]);

std::vector<SharedHelper> sofr_helpers() {
    std::vector<SharedHelper> helpers;
    helpers.reserve(std::size(kSofrQuotes));
    for (const auto& q : kSofrQuotes) {
        helpers.push_back(OisParHelper::make(kRef, q.tenor, q.quote, OisParHelper::sofr_template()));
    }
    return helpers;
}

CalibrationSystem sofr_system(const std::vector<SharedHelper>& helpers) {
    CalibrationSystem system(kRef, Interpolation::LogLinear, Extrapolation::Flat);
    for (const auto& h : helpers) system.add_helper(h);
    return system;
}

// Counts the recorded residual evaluations: one per Newton step.
class CountingHelper final : public RateHelper {
public:
    CountingHelper(SharedHelper inner, long& count) : inner_(std::move(inner)), count_(&count) {}
    Date pillar_date() const override { return inner_->pillar_date(); }
    QuotedMaturity quoted_maturity() const override { return inner_->quoted_maturity(); }
    CurveRole pillar_curve() const override { return inner_->pillar_curve(); }
    ActiveReal quote() const override { return inner_->quote(); }
    ActiveReal implied_quote(const HelperCurves& c) const override { return inner_->implied_quote(c); }
    ActiveReal residual(const HelperCurves& c) const override {
        if (active_tape_or_null()) ++*count_;
        return inner_->residual(c);
    }
    double seed_log_df(Date anchor) const override { return inner_->seed_log_df(anchor); }

private:
    SharedHelper inner_;
    long* count_;
};

void BM_SofrStagedSolve(benchmark::State& state) {
    for (auto _ : state) {
        auto curves = sofr_system(sofr_helpers()).calibrate();
        benchmark::DoNotOptimize(curves);
    }
}
BENCHMARK(BM_SofrStagedSolve)->Unit(benchmark::kMicrosecond);

// calibrate and calibrate_lm of one system, timed in the same iterations:
// (staged, with Jacobian) in seconds per iteration, none when one fails.
std::optional<std::pair<double, double>> time_solve_and_jacobian(benchmark::State& state,
                                                                 const CalibrationSystem& system) {
    using Clock = std::chrono::steady_clock;
    Clock::duration plain{};
    Clock::duration with_jacobian{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto curves = system.calibrate();
        const auto t1 = Clock::now();
        auto both = system.calibrate_lm();
        const auto t2 = Clock::now();
        if (!curves || !both) return std::nullopt;
        benchmark::DoNotOptimize(curves);
        benchmark::DoNotOptimize(both);
        plain += t1 - t0;
        with_jacobian += t2 - t1;
    }
    const double n = double(state.iterations());
    return std::pair{std::chrono::duration<double>(plain).count() / n,
                     std::chrono::duration<double>(with_jacobian).count() / n};
}

// calibrate_lm / calibrate on one system, measured in the same run.
void BM_SofrJacobianCostRatio(benchmark::State& state) {
    const auto times = time_solve_and_jacobian(state, sofr_system(sofr_helpers()));
    if (!times) return state.SkipWithError("the SOFR system does not solve");
    state.counters["lm_over_staged"] = times->second / times->first;
}
BENCHMARK(BM_SofrJacobianCostRatio)->Unit(benchmark::kMicrosecond);

void BM_SofrNewtonEvaluations(benchmark::State& state) {
    long count = 0;
    std::vector<SharedHelper> helpers;
    for (auto& h : sofr_helpers()) helpers.push_back(std::make_shared<CountingHelper>(h, count));
    const auto system = sofr_system(helpers);
    long solves = 0;
    for (auto _ : state) {
        auto curves = system.calibrate();
        benchmark::DoNotOptimize(curves);
        ++solves;
    }
    state.counters["newton_evals_per_solve"] = static_cast<double>(count) / static_cast<double>(solves);
}
BENCHMARK(BM_SofrNewtonEvaluations)->Unit(benchmark::kMicrosecond);

void BM_SofrSmoothedLeastSquares40Dates(benchmark::State& state) {
    const auto helpers = sofr_helpers();
    auto system = sofr_system(helpers);
    std::vector<Date> grid;
    for (int k = 1; k <= 40; ++k) grid.push_back(kRef.add_days(k * k * 14).value());
    system.pillars = grid;
    system.smoothing = 1e-3;
    for (auto _ : state) {
        auto curves = system.calibrate();
        if (!curves) state.SkipWithError(curves.error().display().c_str());
        benchmark::DoNotOptimize(curves);
    }
}
BENCHMARK(BM_SofrSmoothedLeastSquares40Dates)->Unit(benchmark::kMicrosecond);

// 10,000 consecutive solves: the first and last thousand should cost the
// same, and a warm solve's allocations are the same count every time.
void BM_SofrTenThousandSolves(benchmark::State& state) {
    const auto helpers = sofr_helpers();
    const auto system = sofr_system(helpers);
    using Clock = std::chrono::steady_clock;
    bench::WarmAllocations allocations;
    std::vector<double> micros;
    micros.reserve(10'000);
    for (auto _ : state) {
        allocations.tick();
        const auto t0 = Clock::now();
        auto curves = system.calibrate();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        benchmark::DoNotOptimize(curves);
    }
    const auto mean = [&](std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) sum += micros[i];
        return sum / static_cast<double>(to - from);
    };
    state.counters["allocs_per_solve"] = allocations.per_iteration();
    if (micros.size() >= 2000) {
        state.counters["first_1000_us"] = mean(0, 1000);
        state.counters["last_1000_us"] = mean(micros.size() - 1000, micros.size());
    }
}
BENCHMARK(BM_SofrTenThousandSolves)->Iterations(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// 300 monthly SOFR OIS quotes, 1M to 300M, on a gently sloping curve: the
// staged solve against the solve with its Jacobian, in one run.
// bench/quantlib_sofr_bootstrap.py --quotes 300 times QuantLib on the same quotes.
std::vector<SharedHelper> monthly_sofr_helpers(int count) {
    std::vector<SharedHelper> helpers;
    for (int k = 1; k <= count; ++k) {
        const double quote = 0.043 - 0.0004 * std::log(1.0 + k / 12.0);
        helpers.push_back(OisParHelper::make(kRef, std::to_string(k) + "M", quote, OisParHelper::sofr_template()));
    }
    return helpers;
}

void BM_Sofr300QuotesJacobianCost(benchmark::State& state) {
    const auto times = time_solve_and_jacobian(state, sofr_system(monthly_sofr_helpers(300)));
    if (!times) return state.SkipWithError("the 300-quote system does not solve");
    state.counters["staged_ms"] = 1e3 * times->first;
    state.counters["with_jacobian_ms"] = 1e3 * times->second;
    state.counters["lm_over_staged"] = times->second / times->first;
}
BENCHMARK(BM_Sofr300QuotesJacobianCost)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
