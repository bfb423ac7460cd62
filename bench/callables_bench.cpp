// The 10Y 5% annual bond callable at par yearly from year 3 on a 12-pillar
// log-linear curve, Hull-White a = 0.03, sigma = 0.01: its lattice value at
// 50 steps a year (and a week before its first call), the option-adjusted
// spread of a clean price (one lattice, bisection), the effective duration
// (three lattices) and the recalibrating vega (two calibrations, two
// lattices).

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "calibration/hw_calibration.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "instruments/rates/bonds/callable_bond.hpp"
#include "market/market_context.hpp"

namespace {

using namespace zadezozad;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 1, 15);

// The curve's pillars after `reference`, which dates the context.
market::MarketContext callable_context(Date reference = kRef) {
    std::vector<std::pair<Date, double>> zeros{{ymd(2024, 7, 15), 0.031}};
    for (int y = 2025; y <= 2036; ++y) zeros.emplace_back(ymd(y, 1, 15), 0.03 + 0.0008 * (y - 2025));
    std::erase_if(zeros, [&](const auto& pillar) { return pillar.first <= reference; });
    market::MarketContext ctx(reference);
    auto curve = curves::PiecewiseDiscountCurve::from_zero_rates(reference, zeros, curves::Interpolation::LogLinear);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"),
                         std::make_shared<curves::PiecewiseDiscountCurve>(std::move(curve).value()));
    ctx.hull_white.insert_or_assign("USD", models::HullWhite1F::create(0.03, 0.01).value());
    ctx.swaption_vols.insert_or_assign(
        "USD", std::make_shared<const market::SwaptionVolSurface>(
                   market::SwaptionVolSurface::create({1.0, 10.0}, {1.0, 10.0}, {{0.0085, 0.008}, {0.0078, 0.0075}},
                                                      market::VolConvention::Normal)
                       .value()));
    return ctx;
}

instruments::CallableBond ten_nc_three() {
    auto host = instruments::FixedRateBond::create("USD", kRef, ymd(2034, 1, 15), 0.05, time::Frequency::Annual,
                                                   time::DayCountFraction::from_str("30/360").value(), 100.0)
                    .value();
    std::vector<bonds::Callability> calls;
    for (int y = 2027; y < 2034; ++y) {
        calls.push_back({bonds::CallabilityType::Call, ymd(y, 1, 15), bonds::CleanPrice{100.0}});
    }
    return instruments::CallableBond(std::move(host), std::move(calls));
}

void BM_CallableNpv50(benchmark::State& state) {
    const auto ctx = callable_context();
    const auto bond = ten_nc_three();
    for (auto _ : state) benchmark::DoNotOptimize(bond.npv(ctx));
}
BENCHMARK(BM_CallableNpv50)->Unit(benchmark::kMillisecond);

// A week before its first call: the week takes 51 steps, the seven years
// after it 50 a year.
void BM_CallableNpv50WeekBeforeCall(benchmark::State& state) {
    const auto ctx = callable_context(ymd(2027, 1, 8));
    const auto bond = ten_nc_three();
    for (auto _ : state) benchmark::DoNotOptimize(bond.npv(ctx));
}
BENCHMARK(BM_CallableNpv50WeekBeforeCall)->Unit(benchmark::kMillisecond);

void BM_CallableOas(benchmark::State& state) {
    const auto ctx = callable_context();
    const auto bond = ten_nc_three();
    for (auto _ : state) benchmark::DoNotOptimize(bond.oas(ctx, 99.0));
}
BENCHMARK(BM_CallableOas)->Unit(benchmark::kMillisecond);

void BM_CallableEffectiveDuration(benchmark::State& state) {
    const auto ctx = callable_context();
    const auto bond = ten_nc_three();
    for (auto _ : state) benchmark::DoNotOptimize(bond.effective_duration_convexity(ctx, 0.0, 1e-3));
}
BENCHMARK(BM_CallableEffectiveDuration)->Unit(benchmark::kMillisecond);

void BM_CallableVega(benchmark::State& state) {
    const auto ctx = callable_context();
    const auto bond = ten_nc_three();
    for (auto _ : state) benchmark::DoNotOptimize(calibration::hw::callable_vega(bond, ctx, 0.03));
}
BENCHMARK(BM_CallableVega)->Unit(benchmark::kMillisecond);

}  // namespace
