// Building a 10Y SOFR OIS from its template beside one value of it on a
// 30-pillar curve; the market context's pricing entry over the member's own
// valuation; and the market-data needs of a growing book of swaps, which must
// grow linearly.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "curves/piecewise_discount_curve.hpp"
#include "products/market_data/market_data_request.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/template_registry.hpp"

namespace {

using namespace zadezozad;

const Date kToday = Date::from_ymd(2025, 3, 12).value();

std::shared_ptr<const curves::PiecewiseDiscountCurve> sofr_curve() {
    std::vector<std::pair<Date, double>> zeros;
    for (int k = 1; k <= 30; ++k) {
        const Date d = kToday.add_months(k <= 6 ? 2 * k : 12 * (k - 5)).value();
        const double t = static_cast<double>(d - kToday) / 365.0;
        zeros.emplace_back(d, 0.041 - 0.006 * (1.0 - std::exp(-t / 4.0)));
    }
    return std::make_shared<curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(kToday, zeros, curves::Interpolation::LogLinear).value());
}

products::ProductBuilder sofr_builder(int years) {
    products::ProductBuilder builder(templates::registry::lookup("USD-SOFR-OIS").value().value(),
                                     time::Period(years, time::PeriodEnum::Year));
    builder.notional = 1e8;
    builder.fixed_rate = 0.0375;
    return builder;
}

market::MarketContext sofr_context() {
    market::MarketContext ctx(kToday);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"), sofr_curve());
    ctx.single_curve = true;
    return ctx;
}

void BM_SofrOisBuildIn(benchmark::State& state) {
    const market::MarketContext ctx = sofr_context();
    const products::ProductBuilder builder = sofr_builder(10);
    for (auto _ : state) benchmark::DoNotOptimize(builder.build_in(ctx)->member().index());
}
BENCHMARK(BM_SofrOisBuildIn);

void BM_SofrOisMemberNpvWith(benchmark::State& state) {
    const market::MarketContext ctx = sofr_context();
    const auto built = sofr_builder(10).build_in(ctx).value();
    const auto& swap = *built.as<instruments::OvernightIndexedSwap>();
    const auto resolved = ctx.resolve_inputs(swap.risk_factors().value()).value();
    const market::RecordingFixingSource source(*ctx.fixings, kToday);
    for (auto _ : state) benchmark::DoNotOptimize(swap.npv_with(resolved.inputs(source))->value());
}
BENCHMARK(BM_SofrOisMemberNpvWith);

void BM_SofrOisContextNpv(benchmark::State& state) {
    const market::MarketContext ctx = sofr_context();
    const auto built = sofr_builder(10).build_in(ctx).value();
    for (auto _ : state) benchmark::DoNotOptimize(ctx.npv(built)->value());
}
BENCHMARK(BM_SofrOisContextNpv);

void BM_AddMarketDataSwaps(benchmark::State& state) {
    const market::MarketContext ctx(kToday);
    std::vector<products::AnyInstrument> book;
    for (int k = 0; k < state.range(0); ++k) {
        auto builder = sofr_builder(1 + k % 30);
        builder.effective_date = kToday.add_days(-(k % 700)).value();
        book.push_back(std::move(builder).build_in(ctx).value());
    }
    const recipes::CurveRecipes recipes;
    for (auto _ : state) {
        products::MarketDataRequest request;
        for (const auto& swap : book) {
            (void)products::add_market_data(swap, request, kToday, std::nullopt, recipes, std::nullopt);
        }
        benchmark::DoNotOptimize(request.fixings().size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddMarketDataSwaps)->RangeMultiplier(10)->Range(100, 10'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
