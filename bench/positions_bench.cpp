// A book of 10,000 SOFR OIS and EURIBOR 6M swaps, 1 to 30 years, both
// sides, one in ten seasoned (SOFR and EURIBOR alike), on calibrated USD and
// EUR curves: the untaped
// forward pass (fanned out over ZADEZOZAD_NUM_THREADS workers) against the
// recorded valuation with its full quote-level delta, measured in one run
// so that their ratio is the cost of risk; and the first, cold valuation,
// which builds every instrument. Eight sub-books valued at once, each on its
// own isolated pool task, against the same eight valued one after another.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

#include "../tests/library/curves/calibration_core/test_rate_helpers.hpp"
#include "analytics/positions.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"

namespace {

using namespace zadezozad;
using analytics::Book;
using analytics::Trade;
using market::MarketContext;

const Date kToday = Date::from_ymd(2025, 11, 19).value();
const int kPillarYears[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 35};

std::string fixing_key(std::string_view code) { return indices::registry::canonical_fixing_key(code); }

// Zero-rate quotes on one discount and one projection curve per currency,
// calibrated with their Jacobian and pinned.
void calibrate_into(MarketContext& ctx, std::string_view ccy, std::string_view index, double level) {
    curves::CalibrationSystem system(kToday, curves::Interpolation::LogLinear, curves::Extrapolation::Flat);
    const std::string key = fixing_key(index);
    for (int years : kPillarYears) {
        const Date pillar = kToday.add_months(12 * years).value();
        const double z = level + 0.004 * (1.0 - std::exp(-years / 5.0));
        system.add_helper(std::make_shared<curves::testing::ZeroRateHelper>(pillar, z, curves::CurveRole::discount()));
        system.add_helper(
            std::make_shared<curves::testing::ZeroRateHelper>(pillar, z + 0.002, curves::CurveRole::forward(key)));
    }
    auto solved = system.calibrate_lm().value();
    const auto collateral = recipes::CollateralSpec::cash(ccy);
    if (!ctx.pin_calibrated(collateral, solved.first)) std::abort();
    // The projection curve as solved, whatever the currency's recipe says of it.
    const auto* forward = solved.first.forward(key);
    if (!forward || !ctx.pin_projection(index, std::make_shared<const curves::PiecewiseDiscountCurve>(*forward))) {
        std::abort();
    }
    ctx.attach_jacobian_for(collateral, std::move(solved.second));
}

MarketContext context() {
    MarketContext ctx(kToday);
    calibrate_into(ctx, "USD", "USD-SOFR", 0.039);
    calibrate_into(ctx, "EUR", "EUR-EURIBOR-6M", 0.021);
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), 1.08).value());
    for (Date d = kToday.add_days(-4 * 365).value(); d < kToday; d = d.add_days(1).value()) {
        if (d.is_weekend()) continue;
        (void)ctx.fixings_mut().write(fixing_key("USD-SOFR"), d, 0.042, market::FixingProvenance::Published);
        (void)ctx.fixings_mut().write(fixing_key("EUR-EURIBOR-6M"), d, 0.025, market::FixingProvenance::Published);
    }
    return ctx;
}

std::vector<Trade> trades(std::size_t n) {
    const auto sofr = templates::registry::lookup("USD-SOFR-OIS").value().value();
    const auto euribor = templates::registry::lookup("EUR-EURIBOR-6M-IRS").value().value();
    std::vector<Trade> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const int years = 1 + static_cast<int>(k % 30);
        auto builder = std::make_shared<products::ProductBuilder>(k % 2 ? euribor : sofr,
                                                                  time::Period(years, time::PeriodEnum::Year));
        builder->fixed_rate = (k % 2 ? 0.024 : 0.038) + 0.0001 * static_cast<double>(k % 17);
        Date trade_date = kToday;
        // One in ten seasoned: k % 20 == 3 a EURIBOR swap, == 8 a SOFR swap.
        if (k % 20 == 3 || k % 20 == 8) trade_date = kToday.add_days(-(100 + static_cast<int>(k % 900))).value();
        if (trade_date.is_weekend()) trade_date = trade_date.add_days(-2).value();
        out.push_back(Trade::create("T" + std::to_string(k), "", trade_date,
                                    k % 3 ? instruments::SwapSide::Payer : instruments::SwapSide::Receiver,
                                    1e6 * static_cast<double>(1 + k % 50), std::move(builder))
                          .value());
    }
    return out;
}

Book book_of(std::vector<Trade> list) {
    Book book("bench", "USD");
    for (auto& t : list) (void)book.add_trade(std::move(t));
    return book;
}

struct Fixture {
    MarketContext ctx = context();
    Book book = book_of(trades(10000));
    // Warm: every instrument built and cached; a book that cannot price stops the run.
    Fixture() {
        if (!book.forward(ctx)) std::abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BookNpv(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.book.npv(f.ctx)->value());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_BookNpv)->Unit(benchmark::kMillisecond);

// The warm book with a second copy of each trade (X0, X1, ...) booked after
// it, sharing its instrument: 20,000 trades in booking order.
Book interleaved_book() {
    const Fixture& f = fixture();
    Book book("bench", "USD");
    for (const Trade& t : f.book.trades()) {
        if (!book.add_trade(t) || !book.add_trade(t.with_id("X" + t.id().substr(1)))) std::abort();
    }
    return book;
}

// Edits then a valuation: from the interleaved book, 9,999 of the copies are
// removed one by one in a scattered order, which leaves the 10,000 trades of
// BM_BookNpv and one copy among as many removed slots; then the book is
// valued. The first removal, which takes the book's own list from the shared
// one, is left out of the time; "npv_ms" is the valuation alone, to set
// against BM_BookNpv.
void BM_BookRemoveThenValue(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& f = fixture();
    static const Book shared = interleaved_book();
    Clock::duration valuing{};
    for (auto _ : state) {
        state.PauseTiming();
        Book book = shared;
        if (!book.remove_trade("X0")) std::abort();
        state.ResumeTiming();
        // A stride coprime to 9,999 visits X1 ... X9998 once each, scattered.
        for (std::size_t k = 0, at = 7919; k < 9998; ++k, at = (at + 7919) % 9999) {
            if (!book.remove_trade("X" + std::to_string(at))) std::abort();
        }
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(book.npv(f.ctx)->value());
        valuing += Clock::now() - t0;
    }
    state.counters["npv_ms"] = 1e3 * std::chrono::duration<double>(valuing).count() / double(state.iterations());
}
BENCHMARK(BM_BookRemoveThenValue)->Unit(benchmark::kMillisecond);

// Recorded valuation, one sweep, risk read-back and the PAR_DV01 ladder,
// against the untaped pass in the same iteration; "risk_over_npv" is the
// ratio of their times (run with ZADEZOZAD_NUM_THREADS=1 so the untaped pass
// does not fan out).
void BM_BookRiskWithQuoteDelta(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& f = fixture();
    const std::vector<analytics::Measure> par{
        analytics::Measure::risk(analytics::RiskAxis::Rates, analytics::Grouping::Buckets, true)};
    Clock::duration plain{}, risk{};
    std::size_t quotes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(f.book.npv(f.ctx)->value());
        const auto t1 = Clock::now();
        auto result = f.book.value(f.ctx);
        if (!result) {
            state.SkipWithError(result.error().display().c_str());
            break;
        }
        auto report = result->measures(par, {}).value();
        quotes = std::get<analytics::Par>(report.at(0).second).rows.size();
        risk += Clock::now() - t1;
        plain += t1 - t0;
    }
    state.counters["risk_over_npv"] = std::chrono::duration<double>(risk) / std::chrono::duration<double>(plain);
    state.counters["risk_ms"] = 1e3 * std::chrono::duration<double>(risk).count() / double(state.iterations());
    state.counters["npv_ms"] = 1e3 * std::chrono::duration<double>(plain).count() / double(state.iterations());
    state.counters["quotes"] = double(quotes);
}
BENCHMARK(BM_BookRiskWithQuoteDelta)->Unit(benchmark::kMillisecond);

// How a pass grows with the book: 1,000, 10,000 and 100,000 swaps, npv and
// value with the quote ladder, each on its own warm book.
void BM_BookScaling(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& f = fixture();
    const auto n = static_cast<std::size_t>(state.range(0));
    const Book book = book_of(trades(n));
    if (!book.forward(f.ctx)) return state.SkipWithError("the book does not price");
    const std::vector<analytics::Measure> par{
        analytics::Measure::risk(analytics::RiskAxis::Rates, analytics::Grouping::Buckets, true)};
    Clock::duration plain{}, risk{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(book.npv(f.ctx)->value());
        const auto t1 = Clock::now();
        auto result = book.value(f.ctx);
        benchmark::DoNotOptimize(result->measures(par, {}).value());
        risk += Clock::now() - t1;
        plain += t1 - t0;
    }
    const double runs = double(state.iterations());
    state.counters["npv_ms"] = 1e3 * std::chrono::duration<double>(plain).count() / runs;
    state.counters["risk_ms"] = 1e3 * std::chrono::duration<double>(risk).count() / runs;
    state.counters["npv_us_per_trade"] = 1e6 * std::chrono::duration<double>(plain).count() / runs / double(n);
}
BENCHMARK(BM_BookScaling)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first valuation of a fresh book: every instrument built, then valued.
void BM_BookColdValue(benchmark::State& state) {
    auto& f = fixture();
    const auto list = trades(10000);
    for (auto _ : state) {
        state.PauseTiming();
        Book fresh = book_of(list);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh.value(f.ctx)->npv);
    }
}
BENCHMARK(BM_BookColdValue)->Unit(benchmark::kMillisecond)->Iterations(3);

// Eight sub-books of 1,250 trades valued with risk: one after another, then
// at once, each on an isolated pool task with its own thread's tape.
std::vector<Book> sub_books() {
    auto list = trades(10000);
    std::vector<Book> books;
    for (int b = 0; b < 8; ++b) {
        books.push_back(book_of(std::vector<Trade>(list.begin() + b * 1250, list.begin() + (b + 1) * 1250)));
    }
    return books;
}

void BM_EightSubBooksValuedInTurn(benchmark::State& state) {
    auto& f = fixture();
    static const auto books = sub_books();
    for (auto _ : state) {
        for (const auto& b : books) benchmark::DoNotOptimize(b.value(f.ctx)->npv);
    }
}
BENCHMARK(BM_EightSubBooksValuedInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EightSubBooksValuedAtOnce(benchmark::State& state) {
    auto& f = fixture();
    static const auto books = sub_books();
    for (auto _ : state) {
        core::worker_pool().execute([&] {
            tbb::parallel_for(0, 8, [&](int b) {
                core::run_isolated([&] { benchmark::DoNotOptimize(books[b].value(f.ctx)->npv); });
            });
        });
    }
}
BENCHMARK(BM_EightSubBooksValuedAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

