// The business-day tests and counts that schedule, fixing and accrual code
// call in tight loops, the code lookup, and the one-off cost of building the
// 54 built-in calendars on the first lookup of a process.

#include <benchmark/benchmark.h>

#include <vector>

#include "allocation_counter.hpp"
#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/lookup.hpp"

namespace {

using zadezozad::Date;
using zadezozad::calendars::CalendarHandle;
namespace lookup = zadezozad::calendars::lookup;
namespace jurisdictions = zadezozad::calendars::jurisdictions;

// 1024 dates and date pairs spread over 2000-2100, spans up to about 30 years.
std::vector<std::pair<Date, Date>> date_pairs() {
    std::vector<std::pair<Date, Date>> pairs;
    const Date base = Date::from_ymd(2000, 1, 1).value();
    for (int i = 0; i < 1024; ++i) {
        const Date a = base.add_days((i * 7919) % 25000).value();
        pairs.emplace_back(a, a.add_days((i * 104729) % 11000).value());
    }
    return pairs;
}

CalendarHandle calendar(int which) { return *lookup::lookup(which == 0 ? "USNY" : "GBLO,EUTA,USNY"); }
const char* label(int which) { return which == 0 ? "USNY" : "GBLO,EUTA,USNY (joint)"; }

void BM_is_business_day(benchmark::State& state) {
    const CalendarHandle cal = calendar(static_cast<int>(state.range(0)));
    const auto pairs = date_pairs();
    std::size_t i = 0;
    const long before = bench::allocations();
    for (auto _ : state) benchmark::DoNotOptimize(cal->is_business_day(pairs[i++ & 1023].first));
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(bench::allocations() - before) / static_cast<double>(state.iterations()));
    state.SetLabel(label(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_is_business_day)->Arg(0)->Arg(1);

void BM_business_days_between(benchmark::State& state) {
    const CalendarHandle cal = calendar(static_cast<int>(state.range(0)));
    const auto pairs = date_pairs();
    std::size_t i = 0;
    const long before = bench::allocations();
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ & 1023];
        benchmark::DoNotOptimize(cal->business_days_between(a, b));
    }
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(bench::allocations() - before) / static_cast<double>(state.iterations()));
    state.SetLabel(label(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_business_days_between)->Arg(0)->Arg(1);

void BM_adjust_modified_following(benchmark::State& state) {
    const CalendarHandle cal = calendar(0);
    const auto pairs = date_pairs();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cal->adjust(pairs[i++ & 1023].first, zadezozad::time::BusinessDayConvention::ModifiedFollowing));
    }
}
BENCHMARK(BM_adjust_modified_following);

// What the first lookup of a process pays: decoding the table and building
// all 54 grids.
void BM_build_all_builtin_calendars(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(jurisdictions::build_builtin_calendars());
    state.SetLabel("54 grids");
}
BENCHMARK(BM_build_all_builtin_calendars)->Unit(benchmark::kMillisecond);

void BM_lookup(benchmark::State& state) {
    const char* code = state.range(0) == 0 ? " nyc " : "gblo, euta|usny";
    for (auto _ : state) benchmark::DoNotOptimize(lookup::lookup(code));
    state.SetLabel(code);
}
BENCHMARK(BM_lookup)->Arg(0)->Arg(1);

}  // namespace
