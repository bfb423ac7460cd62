// A 10-year quarterly EUR/USD mark-to-market basis swap with its resets on an
// FX index (one already fixed): the value alone against the value with its
// risk to every pillar of four curves, the spot and the fixing from one
// recorded sweep over an armed context. The ratio is the cost of risk. Both
// legs have a coupon under way: SOFR compounds its published days, EURIBOR
// reads its fixing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "instruments/rates/swaps/xccy/cross_currency_swap.hpp"
#include "market/fixing_store.hpp"
#include "market/market_context.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/fx/exchange_rate.hpp"

namespace {

using namespace zadezozad;
using instruments::CrossCurrencySwap;
using recipes::CollateralSpec;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kToday = ymd(2026, 1, 9);

curves::SharedCurve curve(double level, double slope) {
    std::vector<std::pair<Date, double>> zeros;
    for (int months : {1, 3, 6, 9, 12, 18, 24, 36, 48, 60, 84, 120, 144}) {
        const Date d = kToday.add_months(months).value();
        zeros.emplace_back(d, level + slope * (1.0 - std::exp(-(d - kToday) / 365.0 / 3.0)));
    }
    return std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(kToday, zeros, curves::Interpolation::LogLinear).value());
}

market::MarketContext context() {
    market::MarketContext ctx(kToday);
    ctx.discount[CollateralSpec::collateralized("EUR", "USD")] = curve(0.019, 0.004);
    ctx.discount[CollateralSpec::cash("USD")] = curve(0.036, -0.003);
    (void)ctx.pin_projection("EUR-EURIBOR-3M", curve(0.022, 0.005));
    (void)ctx.pin_projection("USD-SOFR", curve(0.037, -0.002));
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.0875).value());
    ctx.fixings_mut().insert("FX-EURUSD", ymd(2025, 10, 9), 1.071, market::FixingProvenance::Published);
    ctx.fixings_mut().insert("EUR-EURIBOR-3M", ymd(2025, 10, 9), 0.0201, market::FixingProvenance::Published);
    for (Date d = ymd(2025, 10, 13); d < kToday; d = d.add_days(1).value()) {
        ctx.fixings_mut().insert("SOFR", d, 0.0431, market::FixingProvenance::Published);
    }
    return ctx;
}

CrossCurrencySwap swap() {
    std::vector<Date> dates;
    for (int q = 0; q <= 40; ++q) dates.push_back(ymd(2025, 10, 13).add_months(3 * q).value());
    const auto leg = [&](double notional) {
        auto l = cashflows::FloatingRateLeg::create(dates, time::DayCountFraction::Act360, notional).value();
        return instruments::XccyLeg(std::move(l));
    };
    auto index = indices::FxIndex::for_pair(time::Currency::of("EUR"), time::Currency::of("USD"))
                     ->with_mtm_reset(calendars::lookup::lookup("GBLO").value(), 2);
    return CrossCurrencySwap::from_legs(leg(1.0875e8), leg(1e8), "USD", "EUR", 1 / 1.0875)
        .value()
        .with_pay_index("USD-SOFR")
        ->with_recv_index("EUR-EURIBOR-3M")
        ->with_mtm_resetting(true)
        .with_variable_leg(instruments::SpreadLeg::Pay)
        .with_fx_index(index);
}

void BM_XccyMtmSwapValue(benchmark::State& state) {
    auto ctx = context();
    ctx.fixings_mut().insert("FX-EURUSD", kToday, 1.0869, market::FixingProvenance::Published);
    const auto s = swap();
    for (auto _ : state) benchmark::DoNotOptimize(s.npv(ctx).value().value());
}
BENCHMARK(BM_XccyMtmSwapValue);

void BM_XccyMtmSwapValueAndRisk(benchmark::State& state) {
    auto ctx = context();
    ctx.fixings_mut().insert("FX-EURUSD", kToday, 1.0869, market::FixingProvenance::Published);
    const auto s = swap();
    std::size_t rows = 0;
    for (auto _ : state) {
        (void)with_recording_tape([&](Tape& tape) {
            const market::MarketContext armed = ctx.arm();
            ActiveReal value = s.npv(armed).value();
            seed_and_sweep(tape, value);
            rows = armed.collect_risk(tape).value().size();
        });
    }
    state.counters["risk_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_XccyMtmSwapValueAndRisk);

}  // namespace
