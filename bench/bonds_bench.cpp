// Bonds: a 30-year Treasury's price on a curve plain and recorded with its
// reverse sweep (the ratio is the cost of risk), a street-yield solve on the
// cached yield flows with its allocations, and ten Treasury bond helpers
// solved into a discount curve (QuantLib's bootstrap of the same helpers
// takes about 0.5 ms here).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "allocation_counter.hpp"
#include "calibration/bond_helper.hpp"
#include "core/recording_tape.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"

namespace {

using namespace zadezozad;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2026, 3, 16);

bonds::BondStatic treasury(Date issue, Date maturity, double coupon) {
    bonds::BondStatic s;
    s.instrument_id = "UST";
    s.currency = "USD";
    s.coupon_rate = coupon;
    s.day_count = time::DayCountFraction::ActActIcma;
    s.payment_frequency = time::Frequency::SemiAnnual;
    s.issue = issue;
    s.maturity = maturity;
    s.calc_type = 1;
    s.settlement_days = 1;
    return s;
}

curves::PiecewiseDiscountCurve curve() {
    std::vector<std::pair<Date, double>> zeros;
    for (int years : {1, 2, 3, 5, 7, 10, 15, 20, 25, 30, 35}) {
        zeros.emplace_back(ymd(2026 + years, 3, 16), 0.035 + 0.0005 * std::sqrt(years));
    }
    return curves::PiecewiseDiscountCurve::from_zero_rates(kRef, zeros, curves::Interpolation::LogLinear).value();
}

const instruments::FixedRateBond& long_bond() {
    static const instruments::FixedRateBond bond =
        instruments::FixedRateBond::try_from_static(treasury(ymd(2026, 2, 15), ymd(2056, 2, 15), 0.0475)).value();
    return bond;
}

void BM_BondPricePlain(benchmark::State& state) {
    const auto disc = curve();
    const Date settlement = ymd(2026, 3, 17);
    for (auto _ : state) benchmark::DoNotOptimize(long_bond().dirty_per_100_on(disc, nullptr, settlement));
}
BENCHMARK(BM_BondPricePlain)->Unit(benchmark::kMicrosecond);

// Recorded price and reverse sweep against the plain price, measured in one
// run so the ratio is not skewed by machine load between benchmarks.
void BM_BondPriceRecordedAndSwept(benchmark::State& state) {
    const Date settlement = ymd(2026, 3, 17);
    using Clock = std::chrono::steady_clock;
    double plain_seconds = 0.0;
    double recorded_seconds = 0.0;
    for (auto _ : state) {
        auto disc = curve();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(long_bond().dirty_per_100_on(disc, nullptr, settlement));
        const auto t1 = Clock::now();
        with_recording_tape([&](Tape& tape) {
            disc.register_pillars_in_place();
            ActiveReal price = long_bond().dirty_price_with_carry_ad(disc, nullptr, settlement).value();
            seed_and_sweep(tape, price);
            benchmark::DoNotOptimize(disc.risk_contributions(tape));
        }).value();
        const auto t2 = Clock::now();
        plain_seconds += std::chrono::duration<double>(t1 - t0).count();
        recorded_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["recorded_over_plain"] = recorded_seconds / plain_seconds;
}
BENCHMARK(BM_BondPriceRecordedAndSwept)->Unit(benchmark::kMicrosecond);

void BM_BondStreetYieldSolve(benchmark::State& state) {
    const Date settlement = ymd(2026, 3, 17);
    const double dirty = 97.25 + long_bond().accrued_amount(settlement);
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        benchmark::DoNotOptimize(instruments::bond_functions::street_yield(long_bond(), settlement, dirty));
    }
    state.counters["allocs_per_solve"] = allocations.per_iteration();
}
BENCHMARK(BM_BondStreetYieldSolve)->Unit(benchmark::kMicrosecond);

void BM_TenTreasuryHelpersSolve(benchmark::State& state) {
    const std::vector<std::tuple<Date, double, double>> bonds{
        {ymd(2027, 2, 28), 0.0425, 100.08}, {ymd(2027, 8, 31), 0.03875, 99.90}, {ymd(2028, 3, 15), 0.035, 99.20},
        {ymd(2029, 2, 15), 0.04, 100.15},   {ymd(2030, 5, 15), 0.0375, 99.05},  {ymd(2031, 2, 15), 0.04125, 100.40},
        {ymd(2033, 8, 15), 0.0425, 100.60}, {ymd(2036, 2, 15), 0.04375, 100.90}, {ymd(2046, 2, 15), 0.04625, 98.70},
        {ymd(2056, 2, 15), 0.0475, 97.80}};
    for (auto _ : state) {
        curves::CalibrationSystem system(kRef, curves::Interpolation::LogLinear, curves::Extrapolation::Flat);
        for (const auto& [maturity, coupon, price] : bonds) {
            const Date issue = ymd(2025, static_cast<unsigned>(maturity.month()), maturity.day());
            system.add_helper(std::make_shared<calibration::BondHelper>(
                calibration::BondHelper::create(kRef, treasury(issue, maturity, coupon),
                                           {price, bonds::BondMeasure::CleanPrice, bonds::QuoteUnits::PercentOfPar})
                    .value()));
        }
        benchmark::DoNotOptimize(system.calibrate());
    }
}
BENCHMARK(BM_TenTreasuryHelpersSolve)->Unit(benchmark::kMicrosecond);

}  // namespace
