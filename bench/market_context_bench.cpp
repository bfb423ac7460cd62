// Resolution through the market context is on every pricing's path: by key
// with no allocation (goal ≤ 25 ns beside a 40-pillar discount factor, also
// from 8 threads sharing one curve), armed and cached (goal ≤ 60 ns), a
// clone with 30 curves and 1,000 fixings that copies no curve, and a cross
// key derived through a hub, resolved again for every discount factor read.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "market/market_context.hpp"
#include "statics/recipes/curve_recipes.hpp"

namespace {

using zadezozad::Date;
using zadezozad::Tape;
namespace curves = zadezozad::curves;
namespace market = zadezozad::market;
using market::CollateralSpec;

const Date kRef = Date::from_ymd(2026, 1, 9).value();
constexpr int kBatch = 256;

curves::SharedCurve curve_40(double shift) {
    std::vector<std::pair<Date, double>> pillars;
    for (int k = 1; k <= 40; ++k) {
        const int months = k <= 24 ? k : 24 + 3 * (k - 24);
        pillars.emplace_back(kRef.add_months(months).value(), 0.03 + shift + 0.01 * std::sin(0.2 * k));
    }
    return std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, curves::Interpolation::LogLinear).value());
}

const char* const kCodes[] = {"USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "NZD", "SEK", "NOK",
                              "DKK", "PLN", "CZK", "HUF", "TRY", "ZAR", "MXN", "BRL", "CLP", "COP",
                              "PEN", "INR", "CNY", "HKD", "SGD", "KRW", "TWD", "THB", "ILS", "SAR"};

// 30 discount curves (one per currency), 30 projection curves and 1,000 fixings.
market::MarketContext context_30() {
    market::MarketContext ctx(kRef);
    int k = 0;
    for (const char* code : kCodes) {
        ctx.discount[CollateralSpec::cash(code)] = curve_40(0.0001 * k);
        ctx.projection[std::string(code) + "-IBOR"] = curve_40(0.0002 * k);
        ++k;
    }
    for (int i = 0; i < 1000; ++i) {
        ctx.fixings_mut().insert(i % 2 ? "SOFR" : "ESTR", kRef.add_days(-1 - i / 2).value(), 0.04,
                                 market::FixingProvenance::Published);
    }
    return ctx;
}

std::vector<Date> query_dates() {
    std::vector<Date> dates;
    for (int k = 0; k < kBatch; ++k) dates.push_back(kRef.add_days(7 + 37 * k).value());
    return dates;
}

void report_per_query(benchmark::State& state, const bench::WarmAllocations& allocations) {
    state.counters["ns_per_query"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (allocations.measured()) state.counters["allocs_per_query"] = allocations.per_iteration() / kBatch;
}

// Times a batch of discount factors, each read by `factor(date)`.
template <class Factor>
void time_factor_reads(benchmark::State& state, Factor factor) {
    const auto dates = query_dates();
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        double total = 0.0;
        for (Date d : dates) total += factor(d);
        benchmark::DoNotOptimize(total);
    }
    report_per_query(state, allocations);
}

// The reference: a discount factor on a 40-pillar curve held directly.
void BM_ContextDiscountFactorOnly(benchmark::State& state) {
    const auto curve = curve_40(0.0);
    time_factor_reads(state, [&](Date d) { return curve->discount(d).value(); });
}
BENCHMARK(BM_ContextDiscountFactorOnly);

// Resolution by collateral key, then the same discount factor.
void BM_ContextResolveDiscountThenFactor(benchmark::State& state) {
    static const market::MarketContext ctx = context_30();
    const CollateralSpec key = CollateralSpec::cash("CHF");
    time_factor_reads(state, [&](Date d) { return (*ctx.resolve_discount(key))->discount(d).value(); });
}
BENCHMARK(BM_ContextResolveDiscountThenFactor);
// Eight threads resolving one curve: the reference count is the shared cache line.
BENCHMARK(BM_ContextResolveDiscountThenFactor)->Threads(8)->UseRealTime();

// Resolution by collateral key alone: lookup, handle copy and release.
void BM_ContextResolveDiscountOnly(benchmark::State& state) {
    static const market::MarketContext ctx = context_30();
    const CollateralSpec key = CollateralSpec::cash("CHF");
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        for (int i = 0; i < kBatch; ++i) {
            auto curve = ctx.resolve_discount(key);
            benchmark::DoNotOptimize(curve);
        }
    }
    report_per_query(state, allocations);
}
BENCHMARK(BM_ContextResolveDiscountOnly);

// Resolution by index text, borrowed from the product: a heterogeneous lookup.
void BM_ContextResolveProjectionByText(benchmark::State& state) {
    static const market::MarketContext ctx = context_30();
    const std::string_view index = "CHF-IBOR";
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        for (int i = 0; i < kBatch; ++i) {
            auto curve = ctx.resolve_projection_by_index(index);
            benchmark::DoNotOptimize(curve);
        }
    }
    report_per_query(state, allocations);
}
BENCHMARK(BM_ContextResolveProjectionByText);

// An armed context hands back its cached, registered copy.
void BM_ContextResolveArmedCached(benchmark::State& state) {
    const market::MarketContext ctx = context_30();
    const CollateralSpec key = CollateralSpec::cash("CHF");
    bench::WarmAllocations allocations;
    auto ok = zadezozad::with_recording_tape([&](Tape&) {
        const market::MarketContext armed = ctx.arm();
        benchmark::DoNotOptimize(armed.resolve_discount(key));
        for (auto _ : state) {
            allocations.tick();
            for (int i = 0; i < kBatch; ++i) {
                auto curve = armed.resolve_discount(key);
                benchmark::DoNotOptimize(curve);
            }
        }
    });
    if (!ok) state.SkipWithError("could not open a recording");
    report_per_query(state, allocations);
}
BENCHMARK(BM_ContextResolveArmedCached);

// A clone copies hash tables of handles; every curve stays shared.
void BM_ContextClone30Curves1000Fixings(benchmark::State& state) {
    const market::MarketContext ctx = context_30();
    const long curve_refs = ctx.discount.at(CollateralSpec::cash("USD")).use_count();
    bench::WarmAllocations allocations;
    for (auto _ : state) {
        allocations.tick();
        market::MarketContext copy = ctx;
        benchmark::DoNotOptimize(copy);
        if (copy.discount.at(CollateralSpec::cash("USD")) != ctx.discount.at(CollateralSpec::cash("USD")) ||
            copy.fixings != ctx.fixings) {
            state.SkipWithError("a clone copied a curve or the fixing store");
            break;
        }
    }
    if (ctx.discount.at(CollateralSpec::cash("USD")).use_count() != curve_refs) state.SkipWithError("curve leaked");
    if (allocations.measured()) state.counters["allocs_per_clone"] = allocations.per_iteration();
    state.SetLabel("30 discount + 30 projection curves, 1000 fixings");
}
BENCHMARK(BM_ContextClone30Curves1000Fixings)->Unit(benchmark::kMicrosecond);

// TRY-in-EUR closes through USD over cash(EUR), TRY-in-USD and EUR-in-USD;
// `explicit_hub` files the hub in the book, else the switch finds it.
market::MarketContext context_triangulated(bool explicit_hub) {
    market::MarketContext ctx = context_30();
    ctx.discount[CollateralSpec::collateralized("TRY", "USD")] = curve_40(0.25);
    ctx.discount[CollateralSpec::collateralized("EUR", "USD")] = curve_40(-0.01);
    auto book = std::make_shared<zadezozad::recipes::CurveRecipes>(!explicit_hub);
    const auto quoted = [](const char* currency) {
        return zadezozad::recipes::CurveRecipe::for_currency(currency).with_discount_pillar("FxSwap", "T", 2);
    };
    (void)book->insert(CollateralSpec::collateralized("EUR", "USD"), quoted("EUR"));
    (void)book->insert(CollateralSpec::collateralized("TRY", "USD"), quoted("TRY"));
    if (explicit_hub) {
        auto recipe = zadezozad::recipes::CurveRecipe::for_currency("TRY");
        recipe.triangulated = "USD";
        (void)book->insert(CollateralSpec::collateralized("TRY", "EUR"), recipe);
    }
    ctx.recipes = std::move(book);
    return ctx;
}

// Resolution of the derived key, then one discount factor, as a product that
// resolves per read would; argument: 1 for the book's hub, 0 for the switch's.
void BM_ContextTriangulatedResolveThenFactor(benchmark::State& state) {
    static const market::MarketContext by_book = context_triangulated(true);
    static const market::MarketContext by_switch = context_triangulated(false);
    const market::MarketContext& ctx = state.range(0) ? by_book : by_switch;
    const CollateralSpec key = CollateralSpec::collateralized("TRY", "EUR");
    if (!ctx.resolve_discount(key)) {
        state.SkipWithError("the cross key did not triangulate");
        return;
    }
    time_factor_reads(state, [&](Date d) { return (*ctx.resolve_discount(key))->discount(d).value(); });
    state.SetLabel(state.range(0) ? "hub filed in the book" : "hub found by auto_triangulate");
}
BENCHMARK(BM_ContextTriangulatedResolveThenFactor)->Arg(1)->Arg(0);
// Eight threads reading one derived key from one shared context.
BENCHMARK(BM_ContextTriangulatedResolveThenFactor)->Arg(1)->Threads(8)->UseRealTime();

// The reference: the derived curve resolved once, then only its discount factors.
void BM_ContextTriangulatedFactorOnly(benchmark::State& state) {
    static const market::MarketContext ctx = context_triangulated(true);
    const auto curve = ctx.resolve_discount(CollateralSpec::collateralized("TRY", "EUR"));
    if (!curve) {
        state.SkipWithError("the cross key did not triangulate");
        return;
    }
    time_factor_reads(state, [&](Date d) { return (*curve)->discount(d).value(); });
}
BENCHMARK(BM_ContextTriangulatedFactorOnly);

}  // namespace
