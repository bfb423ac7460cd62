// Writing and reading a security master of 10,000 fixed-rate bonds as JSON
// text: what a desk pays to save and load its reference data in one call.

#include <benchmark/benchmark.h>

#include <string>

#include "statics/bonds/security_conversions.hpp"

namespace {

using namespace zadezozad;

bonds::Securities make_master(int count) {
    bonds::Securities master;
    const Date issue = Date::from_ymd(2020, 1, 15).value();
    for (int i = 0; i < count; ++i) {
        bonds::BondStatic b;
        b.instrument_id = "XS" + std::to_string(1000000000 + i);
        b.currency = i % 2 == 0 ? "USD" : "EUR";
        b.coupon_rate = 0.01 + 0.0001 * (i % 400);
        b.day_count = time::DayCountFraction::Thirty360;
        b.payment_frequency = time::Frequency::SemiAnnual;
        b.face_amount = 100.0;
        b.issue = issue;
        b.maturity = issue.add_months(12 * (2 + i % 28)).value();
        b.seniority = bonds::Seniority::SeniorUnSec;
        b.settlement_days = 2;
        if (i % 10 == 0) {
            b.call_put_schedule.push_back(bonds::Callability{bonds::CallabilityType::Call,
                                                             issue.add_months(60).value(), bonds::CleanPrice{101.0}});
            b.ex_div = bonds::ExDivRule{7, bonds::ExDivDayType::Business};
        }
        const std::string id = b.instrument_id;
        master.insert(id, std::move(b));
    }
    return master;
}

void BM_WriteSecurityMasterJson(benchmark::State& state) {
    const auto master = make_master(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = bonds::securities::master_to_json(master);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteSecurityMasterJson)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadSecurityMasterJson(benchmark::State& state) {
    const std::string text = bonds::securities::master_to_json(make_master(static_cast<int>(state.range(0)))).value();
    for (auto _ : state) benchmark::DoNotOptimize(bonds::securities::master_from_json(text));
}
BENCHMARK(BM_ReadSecurityMasterJson)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
