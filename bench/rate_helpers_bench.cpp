// The rate helpers in their solves: the 30-quote SOFR curve from the real OIS
// helpers (built inside the loop, as a caller rebuilding a curve does) with
// and without its Jacobian, the ESTR curve with a EURIBOR 6M projection
// curve, a 3M curve from basis swaps over it, and a EUR-in-USD basis curve
// from FX and cross-currency swaps; and allocations of a warm residual.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tests/library/curves/calibration_core/quantlib_fixture_rows.hpp"
#include "allocation_counter.hpp"
#include "calibration/basis_swap_helper.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "calibration/fx_swap_helper.hpp"
#include "calibration/par_rate_helpers.hpp"
#include "calibration/xccy_helpers.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/templates/template_registry.hpp"

namespace {

using namespace zadezozad;
using namespace zadezozad::curves;
using namespace zadezozad::calibration;
using SofrQuote = curves::testing::QuotedTenor;
using SofrDiscount = curves::testing::DatedDiscount;
#include "../tests/library/curves/calibration_core/sofr_ois_quantlib.inc"
using curves::testing::QuotedTenor;
using curves::testing::DatedDiscount;
#include "../tests/library/calibration/rate_helpers_quantlib.inc"

Date ymd(int y, int m, int d) { return Date::from_ymd(y, static_cast<unsigned>(m), static_cast<unsigned>(d)).value(); }
const Date kSofrRef = ymd(kSofrReference[0], kSofrReference[1], kSofrReference[2]);
const Date kRef = ymd(kReference[0], kReference[1], kReference[2]);

template <class T>
T template_of(std::string_view code) {
    return std::get<T>(*templates::registry::lookup(code).value());
}

template <class H>
SharedHelper share(std::expected<H, RateHelperError> h) {
    return std::make_shared<H>(std::move(h.value()));
}

CalibrationSystem system_of(Date ref) { return CalibrationSystem(ref, Interpolation::LogLinear, Extrapolation::Flat); }

CalibrationSystem sofr_system() {
    static const auto tpl = template_of<templates::OisTemplate>("USD-SOFR-OIS");
    auto system = system_of(kSofrRef);
    for (const auto& q : kSofrQuotes) {
        system.add_helper(share(OisRateHelper::from_tenor(tpl, kSofrRef, time::Period::from_str(q.tenor).value(), q.quote)));
    }
    return system;
}

CalibrationSystem euribor_system() {
    static const auto estr = template_of<templates::OisTemplate>("EUR-ESTR-OIS");
    static const auto e6 = template_of<templates::SwapTemplate>("EUR-EURIBOR-6M-IRS");
    auto system = system_of(kRef);
    for (const auto& q : kEstrQuotes) {
        system.add_helper(share(OisRateHelper::from_tenor(estr, kRef, time::Period::from_str(q.tenor).value(), q.quote)));
    }
    for (const auto& q : kEuribor6mQuotes) {
        system.add_helper(
            share(SwapRateHelper::from_tenor(e6, kRef, time::Period::from_str(q.tenor).value(), false, q.quote)));
    }
    return system;
}

std::vector<Date> every(Date start, int months, int years) {
    const auto target = calendars::lookup::lookup("EUTA").value();
    std::vector<Date> dates;
    for (int k = 0; k * months <= 12 * years; ++k) {
        dates.push_back(
            target->adjust(start.add_months(months * k).value(), time::BusinessDayConvention::ModifiedFollowing).value());
    }
    return dates;
}

// The 6M set with a 3M curve from basis swaps solved alongside (least squares).
CalibrationSystem basis_system() {
    auto system = euribor_system();
    const auto act360 = time::DayCountFraction(time::DayCountFraction::Act360);
    for (int years : {1, 2, 3, 5, 7, 10, 15, 20}) {
        system.add_helper(share(BasisSwapHelper::from_legs(
            instruments::basis_leg_from_name("EUR-EURIBOR-3M", every(ymd(2026, 3, 18), 3, years), act360).value(),
            instruments::basis_leg_from_name("EUR-EURIBOR-6M", every(ymd(2026, 3, 18), 6, years), act360).value(), 1.0,
            -0.001 + 0.00002 * years)));
    }
    return system;
}

PiecewiseDiscountCurve flat(double rate) {
    const std::vector<std::pair<Date, double>> nodes = {{ymd(2027, 1, 4), rate}, {ymd(2060, 1, 5), rate}};
    return PiecewiseDiscountCurve::from_zero_rates(kRef, nodes, Interpolation::LogLinear).value();
}

// EUR collateralised in USD: FX swaps to one year, cross-currency basis swaps beyond.
CalibrationSystem fx_basis_system() {
    const auto eur = time::Currency::of("EUR");
    const auto usd = time::Currency::of("USD");
    auto system = system_of(kRef);
    system.peers = PeerCurves().with_discount(eur, flat(0.022)).with_discount(usd, flat(0.038));
    fx::ExchangeRateManager book;
    book.add(fx::ExchangeRate::create(eur, usd, 1.1).value());
    system.fx = std::make_shared<const fx::ExchangeRateManager>(book);
    const Date spot = ymd(2026, 3, 18);
    for (int months : {1, 3, 6, 9, 12}) {
        const Date pillar = spot.add_months(months).value();
        system.add_helper(share(FxSwapHelper::create(eur, usd, kRef, pillar, QuotedMaturity::date(pillar),
                                                     1.1 * (1.0 + 0.016 * months / 12.0))));
    }
    for (int years : {2, 3, 5, 7, 10, 15, 20, 30}) {
        const auto dates = every(spot, 3, years);
        auto terms = XccyHelperTerms::from_legs(eur, usd, kRef, {"EUR", dates, false, true, false, time::DayCountFraction::Act360},
                                                {"USD", dates, false, false, true, time::DayCountFraction::Act360},
                                                -0.0015 + 0.00003 * years);
        system.add_helper(std::make_shared<XccyBasisHelper>(std::move(terms.value())));
    }
    return system;
}

void BM_SofrOisHelpersStagedSolve(benchmark::State& state) {
    for (auto _ : state) {
        auto curves = sofr_system().calibrate();
        benchmark::DoNotOptimize(curves);
    }
}
BENCHMARK(BM_SofrOisHelpersStagedSolve)->Unit(benchmark::kMicrosecond);

void BM_SofrOisHelpersCalibrateLm(benchmark::State& state) {
    for (auto _ : state) {
        auto solved = sofr_system().calibrate_lm();
        benchmark::DoNotOptimize(solved);
    }
}
BENCHMARK(BM_SofrOisHelpersCalibrateLm)->Unit(benchmark::kMicrosecond);

void BM_EstrAndEuribor6mSolve(benchmark::State& state) {
    for (auto _ : state) {
        auto curves = euribor_system().calibrate();
        benchmark::DoNotOptimize(curves);
    }
}
BENCHMARK(BM_EstrAndEuribor6mSolve)->Unit(benchmark::kMicrosecond);

void BM_Euribor3mBasisOverSixMonthSet(benchmark::State& state) {
    for (auto _ : state) {
        auto curves = basis_system().calibrate();
        benchmark::DoNotOptimize(curves);
    }
}
BENCHMARK(BM_Euribor3mBasisOverSixMonthSet)->Unit(benchmark::kMillisecond);

void BM_FxBasisCurveSolve(benchmark::State& state) {
    for (auto _ : state) {
        auto curves = fx_basis_system().calibrate();
        benchmark::DoNotOptimize(curves);
    }
}
BENCHMARK(BM_FxBasisCurveSolve)->Unit(benchmark::kMicrosecond);

// One residual of every helper of a system on its solved curves, untaped.
void warm_residuals(benchmark::State& state, const CalibrationSystem& system) {
    const auto solved = system.calibrate().value();
    std::vector<HelperCurves> curves;
    for (const auto& h : system.flat_helpers()) {
        HelperCurves c{&solved.discount()};
        if (const auto role = h->pillar_curve(); !role.is_discount()) c.projection = solved.forward(role.name);
        if (const auto peer = h->peer_index()) c.peer_projection = solved.forward(*peer);
        c.peers = system.peers ? &*system.peers : nullptr;
        c.fx = system.fx.get();
        curves.push_back(c);
    }
    const auto helpers = system.flat_helpers();
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        for (std::size_t i = 0; i < helpers.size(); ++i) benchmark::DoNotOptimize(helpers[i]->residual(curves[i]));
    }
    state.counters["allocs_per_sweep"] = allocations.per_iteration();
    state.counters["helpers"] = static_cast<double>(helpers.size());
}
void BM_WarmResidualsEuriborAndBasis(benchmark::State& state) { warm_residuals(state, basis_system()); }
BENCHMARK(BM_WarmResidualsEuriborAndBasis)->Unit(benchmark::kMicrosecond);
void BM_WarmResidualsFxBasis(benchmark::State& state) { warm_residuals(state, fx_basis_system()); }
BENCHMARK(BM_WarmResidualsFxBasis)->Unit(benchmark::kMicrosecond);

}  // namespace
