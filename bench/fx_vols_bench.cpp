// The weighted time measure of FX variance answered from prefix sums against
// the day-by-day walk it replaces, over five years of zero-weight weekends
// and twelve pillars; and the strike-to-vol query of an FX delta surface
// between two expiries, the inner call of FX option pricing.

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "market/fx_delta_vol_surface.hpp"
#include "market/time_weights.hpp"

namespace {

using zadezozad::Date;
using zadezozad::Weekday;
using zadezozad::market::DeltaConvention;
using zadezozad::market::FxDeltaVolSmile;
using zadezozad::market::FxDeltaVolSurface;
using zadezozad::market::TimeWeights;

const Date kReference = Date::from_ymd(2025, 1, 15).value();

TimeWeights weekend_weights() {
    std::map<Date, double> weights;
    for (Date d = kReference; d < *kReference.add_days(5 * 365); d = *d.add_days(1)) {
        if (d.weekday() == Weekday::Saturday || d.weekday() == Weekday::Sunday) weights[d] = 0.0;
    }
    std::vector<Date> pillars;
    for (int m = 1; m <= 12; ++m) pillars.push_back(*kReference.add_months(m * 5));
    return TimeWeights::normalized_for(TimeWeights::create(weights).value(), kReference, pillars).value();
}

std::vector<Date> query_dates() {
    std::vector<Date> dates;
    for (int i = 0; i < 256; ++i) dates.push_back(*kReference.add_days(1 + (i * 7919) % (5 * 365)));
    return dates;
}

void BM_TimeWeightsTau(benchmark::State& state) {
    const TimeWeights w = weekend_weights();
    const auto dates = query_dates();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.tau(kReference, dates[i++ & 255]));
}
BENCHMARK(BM_TimeWeightsTau);

// The definition walked day by day, as the measure would cost without its sums.
double walked(const TimeWeights& w, Date from, Date to) {
    double total = 0.0;
    for (Date d = *from.add_days(1); d <= to; d = *d.add_days(1)) {
        const auto it = w.weights().find(d);
        double factor = 1.0;
        for (const auto& [pillar, f] : w.segments()) {
            if (pillar >= d) {
                factor = f;
                break;
            }
        }
        total += (it == w.weights().end() ? 1.0 : it->second) * factor;
    }
    return total / 365.0;
}

void BM_TimeWeightsDayWalk(benchmark::State& state) {
    const TimeWeights w = weekend_weights();
    const auto dates = query_dates();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(walked(w, kReference, dates[i++ & 255]));
}
BENCHMARK(BM_TimeWeightsDayWalk);

void BM_FxDeltaSurfaceVolFromStrike(benchmark::State& state) {
    auto smile = [](double shift) {
        return FxDeltaVolSmile::create({{0.1, 0.13 + shift}, {0.25, 0.11 + shift}, {0.5, 0.1 + shift},
                                        {0.75, 0.104 + shift}, {0.9, 0.118 + shift}},
                                       DeltaConvention::Forward)
            .value();
    };
    const FxDeltaVolSurface surface =
        FxDeltaVolSurface::create(kReference,
                                  {{*kReference.add_days(90), smile(0.0)}, {*kReference.add_days(365), smile(0.01)}})
            .value();
    const Date date = *kReference.add_days(200);
    double strike = 0.95;
    for (auto _ : state) {
        benchmark::DoNotOptimize(surface.vol_from_strike(date, strike, 1.1, 1.0));
        strike = strike > 1.25 ? 0.95 : strike + 0.001;
    }
}
BENCHMARK(BM_FxDeltaSurfaceVolFromStrike);

}  // namespace
