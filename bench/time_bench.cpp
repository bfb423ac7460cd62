// Year fractions of the simple day counts over a spread of date pairs, and a
// date stepped by a tenor: the inner operations of accrual and schedule code.

#include <benchmark/benchmark.h>

#include <vector>

#include "statics/time/date_steps.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace {

using zadezozad::Date;
using zadezozad::time::DayCountFraction;
using zadezozad::time::Period;
using zadezozad::time::PeriodEnum;

// 1024 pairs from 2000 onwards, spans from a week to about eleven years.
std::vector<std::pair<Date, Date>> date_pairs() {
    std::vector<std::pair<Date, Date>> pairs;
    const Date base = Date::from_ymd(2000, 1, 1).value();
    for (int i = 0; i < 1024; ++i) {
        const Date a = base.add_days((i * 7919) % 9000).value();
        pairs.emplace_back(a, a.add_days(7 + (i * 104729) % 4000).value());
    }
    return pairs;
}

void BM_year_fraction(benchmark::State& state) {
    const DayCountFraction dc(static_cast<DayCountFraction::Kind>(state.range(0)));
    const auto pairs = date_pairs();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ & 1023];
        benchmark::DoNotOptimize(dc.year_fraction(a, b));
    }
    state.SetLabel(std::string(dc.code()));
}
BENCHMARK(BM_year_fraction)
    ->Arg(DayCountFraction::Act360)
    ->Arg(DayCountFraction::Act365Fixed)
    ->Arg(DayCountFraction::Nl365)
    ->Arg(DayCountFraction::Thirty360)
    ->Arg(DayCountFraction::ThirtyE360)
    ->Arg(DayCountFraction::ThirtyE360Isda)
    ->Arg(DayCountFraction::ActActIsda)
    ->Arg(DayCountFraction::ActActAfb)
    ->Arg(DayCountFraction::Bus252);

void BM_add_period(benchmark::State& state) {
    const Period step(static_cast<std::int32_t>(state.range(0)), static_cast<PeriodEnum>(state.range(1)));
    const auto pairs = date_pairs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zadezozad::time::add_period(pairs[i++ & 1023].first, step));
    }
    state.SetLabel(step.to_string());
}
BENCHMARK(BM_add_period)
    ->Args({3, static_cast<int>(PeriodEnum::Month)})
    ->Args({5, static_cast<int>(PeriodEnum::Year)})
    ->Args({2, static_cast<int>(PeriodEnum::Week)})
    ->Args({-30, static_cast<int>(PeriodEnum::Day)});

}  // namespace
