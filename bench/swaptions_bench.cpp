// The Hull-White lattice and the swaptions on it, on the 10NC1 of the tests
// (annual 30/360 fixed, 6M float, exercisable yearly from year 1 to 9) and a
// 12-pillar log-linear curve: lattice build by steps a year (nodes counted),
// the Bermudan's value at 50 steps (and a week before its first exercise),
// its value with every pillar delta from one recorded pass (the ratio of the
// two is the cost of risk; also a week before the first exercise), both on
// one curve and on two (the floating coupons then carry a basis), the sigma
// calibration to a 9-swaption co-terminal strip and the recalibrating vega.
// Every exercise level averages each node's payoff over its cell.

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "calibration/hw_calibration.hpp"
#include "products/swaption_strip.hpp"
#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "instruments/rates/swaps/bermudan_swaption.hpp"
#include "models/hull_white_lattice.hpp"
#include "statics/indices/index_registry.hpp"

namespace {

using namespace zadezozad;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 1, 15);

std::vector<std::pair<Date, double>> zeros() {
    std::vector<std::pair<Date, double>> out{{ymd(2024, 7, 15), 0.031}};
    for (int y = 2025; y <= 2036; ++y) out.emplace_back(ymd(y, 1, 15), 0.03 + 0.0008 * (y - 2025));
    return out;
}

curves::PiecewiseDiscountCurve make_curve() {
    return curves::PiecewiseDiscountCurve::from_zero_rates(kRef, zeros(), curves::Interpolation::LogLinear).value();
}

instruments::BermudanSwaption ten_nc_one() {
    std::vector<Date> fixed, floating;
    for (int y = 2025; y <= 2034; ++y) fixed.push_back(ymd(y, 1, 15));
    for (int k = 0; k <= 18; ++k) floating.push_back(ymd(2025 + k / 2, k % 2 ? 7 : 1, 15));
    const auto index = std::get<indices::IborIndex>(indices::registry::lookup("EUR-EURIBOR-6M").value());
    auto legs = instruments::SwapLegs::create(fixed, floating, time::DayCountFraction::from_str("30/360").value(),
                                              time::DayCountFraction::from_str("ACT/360").value(), std::nullopt,
                                              instruments::SwapSide::Payer, std::nullopt, 1e6, index)
                    .value();
    auto underlying =
        instruments::underlying_of(instruments::VanillaSwap(std::move(legs), "EUR", index, fixed.front(), fixed.back()));
    std::vector<Date> exercises(fixed.begin(), fixed.end() - 1);
    return instruments::BermudanSwaption::create(exercises, underlying, 0.036, instruments::SwapSide::Payer).value();
}

// The curve a week before the first exercise: the same zero rates, the
// pillars before it dropped.
curves::PiecewiseDiscountCurve week_before_curve() {
    const Date week_before = ymd(2025, 1, 8);
    std::vector<std::pair<Date, double>> ahead;
    for (const auto& pillar : zeros()) {
        if (pillar.first > week_before) ahead.push_back(pillar);
    }
    return curves::PiecewiseDiscountCurve::from_zero_rates(week_before, ahead, curves::Interpolation::LogLinear)
        .value();
}

// The value at 50 steps a year and its delta to every pillar of the curve
// `make` builds: one recording, one sweep.
template <class MakeCurve>
std::vector<double> pillar_deltas(const instruments::BermudanSwaption& option, const models::HullWhite1F& model,
                                  MakeCurve&& make) {
    return with_recording_tape([&](Tape& tape) {
               auto curve = make();
               const auto inputs = curve.register_pillars_as_inputs();
               ActiveReal value = option.hull_white_npv(model, curve, nullptr, 50).value();
               seed_and_sweep(tape, value);
               std::vector<double> out;
               for (const auto& input : inputs) out.push_back(tape.adjoint(input.slot()));
               return out;
           })
        .value();
}

struct Nothing {
    std::size_t last;
    std::size_t last_step() const { return last; }
    void adjust_values(std::size_t, const models::HullWhiteLattice&, std::span<ActiveReal>) {}
};

void BM_HullWhiteLatticeBuild(benchmark::State& state) {
    const auto curve = make_curve();
    const auto steps = static_cast<std::uint32_t>(state.range(0));
    std::vector<Date> mandatory;
    for (int y = 2025; y <= 2033; ++y) mandatory.push_back(ymd(y, 1, 15));
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        auto grid = models::TimeGrid::build_with_mandatory(kRef, ymd(2033, 1, 15), steps, mandatory).value();
        auto lattice = models::HullWhiteLattice::build(std::move(grid), curve, 0.03, 0.01).value();
        nodes = lattice.node_count();
        benchmark::DoNotOptimize(lattice);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_HullWhiteLatticeBuild)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Arg(365)->Unit(benchmark::kMillisecond);

void BM_BermudanNpv50(benchmark::State& state) {
    const auto curve = make_curve();
    const auto option = ten_nc_one();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    for (auto _ : state) benchmark::DoNotOptimize(option.hull_white_npv(model, curve, nullptr, 50));
}
BENCHMARK(BM_BermudanNpv50)->Unit(benchmark::kMillisecond);

// The same a week before its first exercise: the week takes ⌈50·365/7⌉ =
// 2608 steps a year, 51 steps, and the nine years after it 50 a year; against
// BM_BermudanNpv50 the cost of that floor.
void BM_BermudanNpv50WeekBeforeExercise(benchmark::State& state) {
    const auto curve = week_before_curve();
    const auto option = ten_nc_one();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    for (auto _ : state) benchmark::DoNotOptimize(option.hull_white_npv(model, curve, nullptr, 50));
}
BENCHMARK(BM_BermudanNpv50WeekBeforeExercise)->Unit(benchmark::kMillisecond);

// The same with the delta to every pillar from one recorded pass: against
// BM_BermudanNpv50WeekBeforeExercise the cost of risk there, the averaging
// at every exercise level recorded with its neighbours' sensitivities.
void BM_BermudanNpvWithPillarDeltas50WeekBeforeExercise(benchmark::State& state) {
    const auto option = ten_nc_one();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    for (auto _ : state) benchmark::DoNotOptimize(pillar_deltas(option, model, week_before_curve));
}
BENCHMARK(BM_BermudanNpvWithPillarDeltas50WeekBeforeExercise)->Unit(benchmark::kMillisecond);

// Value plus the delta to every pillar: one recording, one sweep.
void BM_BermudanNpvWithPillarDeltas50(benchmark::State& state) {
    const auto option = ten_nc_one();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    for (auto _ : state) benchmark::DoNotOptimize(pillar_deltas(option, model, make_curve));
}
BENCHMARK(BM_BermudanNpvWithPillarDeltas50)->Unit(benchmark::kMillisecond);

// The same on two curves: the index projected 50 bp above the discount curve,
// so every floating coupon carries a basis spread.
std::vector<std::pair<Date, double>> projection_zeros() {
    auto out = zeros();
    for (auto& [d, z] : out) z += 0.005;
    return out;
}

curves::PiecewiseDiscountCurve make_projection() {
    return curves::PiecewiseDiscountCurve::from_zero_rates(kRef, projection_zeros(), curves::Interpolation::LogLinear)
        .value();
}

void BM_BermudanNpv50TwoCurves(benchmark::State& state) {
    const auto curve = make_curve();
    const auto projection = make_projection();
    const auto option = ten_nc_one();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    for (auto _ : state) benchmark::DoNotOptimize(option.hull_white_npv(model, curve, &projection, 50));
}
BENCHMARK(BM_BermudanNpv50TwoCurves)->Unit(benchmark::kMillisecond);

// Value plus the delta to every pillar of both curves: one recording, one sweep.
void BM_BermudanNpvWithPillarDeltas50TwoCurves(benchmark::State& state) {
    const auto option = ten_nc_one();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    for (auto _ : state) {
        auto deltas = with_recording_tape([&](Tape& tape) {
            auto curve = make_curve();
            auto projection = make_projection();
            auto inputs = curve.register_pillars_as_inputs();
            const auto projection_inputs = projection.register_pillars_as_inputs();
            inputs.insert(inputs.end(), projection_inputs.begin(), projection_inputs.end());
            ActiveReal value = option.hull_white_npv(model, curve, &projection, 50).value();
            seed_and_sweep(tape, value);
            std::vector<double> out;
            for (const auto& input : inputs) out.push_back(tape.adjoint(input.slot()));
            return out;
        });
        benchmark::DoNotOptimize(deltas);
    }
}
BENCHMARK(BM_BermudanNpvWithPillarDeltas50TwoCurves)->Unit(benchmark::kMillisecond);

market::SwaptionVolSurface strip_surface() {
    return market::SwaptionVolSurface::create({1, 2, 5, 10}, {1, 2, 5, 10},
                                              {{0.0098, 0.0096, 0.0092, 0.0088},
                                               {0.0095, 0.0093, 0.0090, 0.0086},
                                               {0.0090, 0.0088, 0.0085, 0.0082},
                                               {0.0084, 0.0083, 0.0081, 0.0079}},
                                              market::VolConvention::Normal)
        .value();
}

void BM_HullWhiteCalibrationNineSwaptions(benchmark::State& state) {
    const auto curve = make_curve();
    const auto surface = strip_surface();
    std::vector<calibration::hw::StripItem> strip;
    for (int e = 1; e <= 9; ++e) strip.push_back({static_cast<double>(e), 10.0 - e});
    for (auto _ : state) benchmark::DoNotOptimize(calibration::hw::calibrate_hull_white(curve, surface, strip, 0.03));
}
BENCHMARK(BM_HullWhiteCalibrationNineSwaptions)->Unit(benchmark::kMillisecond);

void BM_BermudanVega(benchmark::State& state) {
    market::MarketContext ctx(kRef);
    const auto curve = std::make_shared<curves::PiecewiseDiscountCurve>(make_curve());
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"), curve);
    (void)ctx.pin_projection("EUR-EURIBOR-6M", curve);
    ctx.swaption_vols["EUR"] = std::make_shared<const market::SwaptionVolSurface>(strip_surface());
    const auto option = ten_nc_one();
    for (auto _ : state) benchmark::DoNotOptimize(products::bermudan_vega(option, ctx, 0.03));
}
BENCHMARK(BM_BermudanVega)->Unit(benchmark::kMillisecond);

}  // namespace
