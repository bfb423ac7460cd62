// A 10-year SOFR OIS on a 30-pillar curve: the plain value against the curve
// sensitivities (copy, record, sweep and pillar rows), measured in one run so
// their ratio is the cost of per-pillar risk.

#include <benchmark/benchmark.h>

#include <cmath>

#include "curves/piecewise_discount_curve.hpp"
#include "instruments/rates/swaps/swap_legs.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"

namespace {

using namespace zadezozad;

const Date kToday = Date::from_ymd(2025, 3, 12).value();

curves::PiecewiseDiscountCurve sofr_curve() {
    std::vector<std::pair<Date, double>> zeros;
    for (int k = 1; k <= 30; ++k) {
        const Date d = kToday.add_months(k <= 6 ? 2 * k : 12 * (k - 5)).value();
        const double t = static_cast<double>(d - kToday) / 365.0;
        zeros.emplace_back(d, 0.041 - 0.006 * (1.0 - std::exp(-t / 4.0)));
    }
    return curves::PiecewiseDiscountCurve::from_zero_rates(kToday, zeros, curves::Interpolation::LogLinear).value();
}

instruments::SwapLegs sofr_ois() {
    const Date start = Date::from_ymd(2025, 3, 14).value();
    std::vector<Date> dates;
    for (int k = 0; k <= 10; ++k) dates.push_back(start.add_months(12 * k).value());
    const auto index = std::get<indices::OvernightIndex>(indices::registry::lookup("USD-SOFR").value());
    const cashflows::DateLag lag{calendars::lookup::lookup("USNY").value(), 2, time::BusinessDayConvention::Following,
                                 cashflows::LagUnit::BusinessDays};
    return instruments::SwapLegs::create(dates, dates, time::DayCountFraction::from_str("ACT/360").value(),
                                         index.day_count, 0.0375, instruments::SwapSide::Payer, lag, 1e8, index)
        .value();
}

void BM_SofrOisNpv(benchmark::State& state) {
    const auto curve = sofr_curve();
    const auto swap = sofr_ois();
    for (auto _ : state) benchmark::DoNotOptimize(swap.npv(curve, nullptr, nullptr)->value());
}
BENCHMARK(BM_SofrOisNpv);

void BM_SofrOisCurveSensitivities(benchmark::State& state) {
    const auto curve = sofr_curve();
    const auto swap = sofr_ois();
    for (auto _ : state) benchmark::DoNotOptimize(swap.npv_curve_sensitivities(curve)->size());
}
BENCHMARK(BM_SofrOisCurveSensitivities);

}  // namespace
