// The Hull-White closed forms on a 40-pillar log-linear discount curve: one
// zero-bond price (what a lattice asks at every node) and a 5-into-10 annual
// payer swaption by Jamshidian's decomposition.

#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>
#include <vector>

#include "curves/piecewise_discount_curve.hpp"
#include "models/hull_white.hpp"

namespace {

using namespace zadezozad;

Date day(int offset) { return Date::from_ymd(2024, 1, 15).value().add_days(offset).value(); }

curves::PiecewiseDiscountCurve make_curve() {
    std::vector<std::pair<Date, double>> pillars;
    for (int i = 0; i < 40; ++i) pillars.emplace_back(day(90 + 292 * i), 0.02 + 0.0005 * i);
    return curves::PiecewiseDiscountCurve::from_zero_rates(day(0), pillars, curves::Interpolation::LogLinear).value();
}

void BM_HullWhiteDiscountBond(benchmark::State& state) {
    const auto curve = make_curve();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(models::discount_bond(model, curve, day(1826), day(3652), 0.025));
    }
}
BENCHMARK(BM_HullWhiteDiscountBond);

void BM_HullWhiteSwaption5y10y(benchmark::State& state) {
    const auto curve = make_curve();
    const auto model = models::HullWhite1F::create(0.03, 0.01).value();
    std::vector<Date> pays;
    std::vector<double> coupons;
    for (int k = 1; k <= 10; ++k) {
        pays.push_back(day(1826 + 365 * k));
        coupons.push_back(0.03);
    }
    coupons.back() += 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            models::coupon_bond_option_npv(model, curve, day(1826), pays, coupons, 1.0, 1.0, false));
    }
}
BENCHMARK(BM_HullWhiteSwaption5y10y);

}  // namespace
