// Credit: the 8-quote survival bootstrap (6M to 10Y) alone and with its quote
// Jacobian, a 5-slice base-correlation calibration and a 10-name
// first-to-default basket. bench/credit_python.py times QuantLib beside the
// bootstrap and a 10,000-trade CDS book.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/survival_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "market/market_context.hpp"
#include "instruments/credit/basket/nth_to_default.hpp"
#include "instruments/credit/cds/cds_legs.hpp"
#include "instruments/credit/cds/survival_bootstrap.hpp"
#include "instruments/credit/tranche/cdo_tranche.hpp"
#include "statics/templates/credit_templates.hpp"

namespace {

using namespace zadezozad;
using namespace zadezozad::instruments::credit;
using zadezozad::instruments::SwapSide;

const Date kToday = Date::parse("2026-03-12").value();

std::vector<CdsRateHelper> quotes() {
    const std::vector<std::pair<int, double>> rows{{6, 0.0040},   {12, 0.0045}, {24, 0.0060}, {36, 0.0080},
                                                   {48, 0.0095},  {60, 0.0110}, {84, 0.0130}, {120, 0.0150}};
    std::vector<CdsRateHelper> out;
    for (const auto& [months, spread] : rows) {
        out.push_back(CdsRateHelper::spread(kToday, cds_maturity_months(kToday, months).value(), spread).value());
    }
    return out;
}

void BM_SurvivalBootstrap8(benchmark::State& state) {
    const auto helpers = quotes();
    const auto disc = curves::FlatForwardCurve::continuous(kToday, 0.03).value();
    for (auto _ : state) benchmark::DoNotOptimize(bootstrap_survival_curve(kToday, helpers, disc, 0.4));
}
BENCHMARK(BM_SurvivalBootstrap8)->Unit(benchmark::kMicrosecond);

void BM_SurvivalBootstrap8WithJacobian(benchmark::State& state) {
    const auto helpers = quotes();
    const auto disc = curves::FlatForwardCurve::continuous(kToday, 0.03).value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bootstrap_survival_curve_with_jacobian(kToday, helpers, disc, 0.4, "ACME"));
    }
}
BENCHMARK(BM_SurvivalBootstrap8WithJacobian)->Unit(benchmark::kMicrosecond);

void BM_BaseCorrelation5Slices(benchmark::State& state) {
    const auto disc = curves::FlatForwardCurve::continuous(kToday, 0.03).value();
    const auto curve = curves::FlatHazardCurve::create(kToday, 0.015).value();
    const auto t = templates::credit::cdx_na_ig();
    // Quotes priced at a known curve, so every slice is solvable.
    const auto known =
        curves::BaseCorrelationCurve::create({{0.03, 0.15}, {0.07, 0.25}, {0.15, 0.35}, {0.3, 0.5}, {1.0, 0.7}}).value();
    std::vector<TrancheQuote> rows;
    const std::vector<std::pair<double, double>> bounds{{0, 0.03}, {0.03, 0.07}, {0.07, 0.15}, {0.15, 0.3}, {0.3, 1.0}};
    for (const auto& [a, d] : bounds) {
        const auto tranche = CdoTranche::standard(t, kToday, 44, SwapSide::Payer, 5, 1.0, a, d, 0.01).value();
        const double value = tranche.npv_with(disc, curve, 0.4, known).value().value();
        rows.push_back(TrancheQuote{a, d, 0.01, value / (d - a)});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(calibrate_base_correlation(t, kToday, 44, 5, rows, disc, curve, 0.4));
    }
}
BENCHMARK(BM_BaseCorrelation5Slices)->Unit(benchmark::kMicrosecond);

void BM_FirstToDefault10Names(benchmark::State& state) {
    const auto disc = curves::FlatForwardCurve::continuous(kToday, 0.03).value();
    std::vector<std::string> names;
    std::vector<curves::FlatHazardCurve> curves;
    for (int k = 0; k < 10; ++k) {
        names.push_back("N" + std::to_string(k));
        curves.push_back(curves::FlatHazardCurve::create(kToday, 0.01 + 0.002 * k).value());
    }
    std::vector<const curves::DefaultTermStructure*> pointers;
    for (const auto& c : curves) pointers.push_back(&c);
    const auto basket =
        NthToDefaultSwap::standard(kToday, names, 1, "USD", SwapSide::Payer, 5, 1e7, 0.02, 0.3).value();
    for (auto _ : state) benchmark::DoNotOptimize(basket.buyer_pv(disc, pointers, 0.4));
}
BENCHMARK(BM_FirstToDefault10Names)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

void BM_CdsLegs10Y(benchmark::State& state) {
    const auto disc = curves::FlatForwardCurve::continuous(kToday, 0.03).value();
    const auto helpers = quotes();
    const auto curve = bootstrap_survival_curve(kToday, helpers, disc, 0.4).value();
    const auto cds = CdsStatic::standard_isda(kToday, "X", "USD", SwapSide::Payer, 10, 1e7, 0.01, 0.4).value();
    for (auto _ : state) benchmark::DoNotOptimize(cds_legs(cds, disc, curve, 0.4));
}
BENCHMARK(BM_CdsLegs10Y)->Unit(benchmark::kMicrosecond);

// The same legs on the discount curve under a scenario's butterfly, which
// bends it between its knots: the legs then integrate between every date they
// read, not only between nodes.
void BM_CdsLegs10YTermShocked(benchmark::State& state) {
    const auto flat = curves::FlatForwardCurve::continuous(kToday, 0.03).value();
    const auto helpers = quotes();
    const auto curve = bootstrap_survival_curve(kToday, helpers, flat, 0.4).value();
    std::vector<curves::ShockNode> fly{{2.0, "2Y", 0.0005}, {5.0, "5Y", -0.0008}, {10.0, "10Y", 0.0005}};
    const auto disc = curves::ShockedCurve::term(flat.clone_box(), fly).value();
    const auto cds = CdsStatic::standard_isda(kToday, "X", "USD", SwapSide::Payer, 10, 1e7, 0.01, 0.4).value();
    for (auto _ : state) benchmark::DoNotOptimize(cds_legs(cds, disc, curve, 0.4));
}
BENCHMARK(BM_CdsLegs10YTermShocked)->Unit(benchmark::kMicrosecond);

// The same legs on a survival curve log-cubic between its pillars, which bends
// it between them: the legs then integrate between every date they read.
void BM_CdsLegs10YLogCubicSurvival(benchmark::State& state) {
    const auto disc = curves::FlatForwardCurve::continuous(kToday, 0.03).value();
    std::vector<std::pair<Date, double>> pillars;
    for (const int years : {1, 3, 5, 7, 10}) {
        const Date d = kToday.add_months(12 * years).value();
        pillars.emplace_back(d, std::exp(-0.015 * years * (1.0 + 0.03 * years)));
    }
    const auto curve = curves::SurvivalCurve::create(kToday, pillars, time::DayCountFraction::Act365Fixed,
                                                     curves::Interpolation::LogCubic)
                           .value();
    const auto cds = CdsStatic::standard_isda(kToday, "X", "USD", SwapSide::Payer, 10, 1e7, 0.01, 0.4).value();
    for (auto _ : state) benchmark::DoNotOptimize(cds_legs(cds, disc, curve, 0.4));
}
BENCHMARK(BM_CdsLegs10YLogCubicSurvival)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// One standard 5Y CDS through the context's pricing entry, on a 69-pillar
// log-linear discount curve and a calibrated curve: the per-trade cost of a
// credit book's valuation.
void BM_CdsNpvInContext(benchmark::State& state) {
    std::vector<std::pair<Date, double>> pillars;
    for (int k = 1; k < 70; ++k) {
        const Date d = kToday.add_days(91 * k).value();
        pillars.emplace_back(d, std::exp(-0.03 * (d - kToday) / 365.0));
    }
    auto disc = std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_discount_factors(kToday, pillars, curves::Interpolation::LogLinear).value());
    auto curve = std::make_shared<const curves::IsdaSurvivalCurve>(
        bootstrap_survival_curve(kToday, quotes(), *disc, 0.4).value());
    market::MarketContext ctx(kToday);
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("USD"), disc);
    ctx.credit.curves.insert_or_assign(std::string("ACME"), curve);
    ctx.credit.recoveries.insert_or_assign(std::string("ACME"), 0.4);
    const auto cds = CdsStatic::standard_isda(kToday, "ACME", "USD", SwapSide::Payer, 5, 1e7, 0.01, std::nullopt).value();
    for (auto _ : state) benchmark::DoNotOptimize(ctx.npv(cds));
}
BENCHMARK(BM_CdsNpvInContext)->Unit(benchmark::kMicrosecond);

}  // namespace
