// A 30-year quarterly SOFR leg (120 compounded coupons on daily rules) on one
// 40-pillar log-linear curve: the plain value against the recorded value with
// its reverse sweep and pillar rows. The ratio of the two, measured in one
// run, is the cost of the leg's curve risk; neither path allocates once warm.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "allocation_counter.hpp"
#include "cashflows/overnight_leg.hpp"
#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/schedule.hpp"

namespace {

using namespace zadezozad;

const Date kReference = Date::from_ymd(2025, 3, 12).value();

curves::PiecewiseDiscountCurve forty_pillars() {
    std::vector<std::pair<Date, double>> nodes;
    for (int k = 1; k <= 40; ++k) {
        const Date d = kReference.add_months(k <= 8 ? 3 * k : 24 + 10 * (k - 8)).value();
        const double t = static_cast<double>(d - kReference) / 365.0;
        nodes.emplace_back(d, std::exp(-(0.04 - 0.006 * (1.0 - std::exp(-t / 4.0))) * t));
    }
    return curves::PiecewiseDiscountCurve::from_discount_factors(kReference, nodes, curves::Interpolation::LogLinear)
        .value();
}

cashflows::OvernightLeg sofr_leg() {
    time::ScheduleRules rules;
    rules.tenor = time::Period(3, time::PeriodEnum::Month);
    const Date start = Date::from_ymd(2025, 3, 14).value();
    const auto schedule =
        time::Schedule::generate(start, start.add_months(360).value(), *calendars::lookup::center("USNY"), rules)
            .value();
    auto index = std::get<indices::OvernightIndex>(indices::registry::lookup("USD-SOFR").value());
    return cashflows::OvernightLeg::create(schedule.dates(), index, cashflows::fixing::Compound{},
                                           time::DayCountFraction::Act360, 1e8)
        .value();
}

double value_plain(const cashflows::OvernightLeg& leg, const curves::PiecewiseDiscountCurve& curve) {
    return leg.npv(curve, nullptr, nullptr).value();
}

// Registers the curve's pillars in place, values the leg recorded, sweeps,
// and reads the pillar rows.
std::size_t value_with_risk(const cashflows::OvernightLeg& leg, curves::PiecewiseDiscountCurve& curve,
                            std::vector<double>& rows) {
    (void)with_recording_tape([&](Tape& tape) {
        curve.register_pillars_in_place();
        ActiveReal v = leg.npv(curve, nullptr, nullptr);
        seed_and_sweep(tape, v);
        for (std::size_t k = 1; k < curve.log_dfs().size(); ++k) {
            rows[k - 1] = -curve.taus()[k] * tape.adjoint(curve.log_dfs()[k].slot());
        }
    });
    return rows.size();
}

void BM_SofrLegValuePlain(benchmark::State& state) {
    const auto leg = sofr_leg();
    const auto curve = forty_pillars();
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        benchmark::DoNotOptimize(value_plain(leg, curve));
    }
    state.counters["allocs_per_iter"] = allocations.per_iteration();
}
BENCHMARK(BM_SofrLegValuePlain);

void BM_SofrLegValueRecordedSweepRows(benchmark::State& state) {
    const auto leg = sofr_leg();
    auto curve = forty_pillars();
    std::vector<double> rows(40);
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        benchmark::DoNotOptimize(value_with_risk(leg, curve, rows));
    }
    state.counters["allocs_per_iter"] = allocations.per_iteration();
}
BENCHMARK(BM_SofrLegValueRecordedSweepRows);

// Both in one run, alternating, so that the ratio shares the machine's state.
void BM_SofrLegRiskOverValueRatio(benchmark::State& state) {
    const auto leg = sofr_leg();
    const auto plain_curve = forty_pillars();
    auto curve = forty_pillars();
    std::vector<double> rows(40);
    using Clock = std::chrono::steady_clock;
    Clock::duration plain{}, risk{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(value_plain(leg, plain_curve));
        const auto t1 = Clock::now();
        for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(value_with_risk(leg, curve, rows));
        plain += t1 - t0;
        risk += Clock::now() - t1;
    }
    state.counters["risk_over_value"] = static_cast<double>(risk.count()) / static_cast<double>(plain.count());
}
BENCHMARK(BM_SofrLegRiskOverValueRatio);

}  // namespace
