// Editing a large book: 10,000 single removals, in a scattered order, from a
// book of 10,000 trades. Each removal finds its trade's slot through the
// book's id map and empties it; the slots are closed up whenever empty ones
// outnumber the live, so the run costs O(n log n) in all. Valuing a book
// with removed slots in it is BM_BookRemoveThenValue.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/positions.hpp"
#include "statics/templates/template_registry.hpp"

namespace {

using namespace zadezozad;

analytics::Book book_of(std::size_t n) {
    const auto sofr = templates::registry::lookup("USD-SOFR-OIS").value().value();
    auto terms = std::make_shared<products::ProductBuilder>(sofr, time::Period(5, time::PeriodEnum::Year));
    terms->fixed_rate = 0.038;
    const std::shared_ptr<const products::ProductBuilder> builder = std::move(terms);
    analytics::Book book("edits", "USD");
    for (std::size_t k = 0; k < n; ++k) {
        auto trade = analytics::Trade::create("T" + std::to_string(k), "CPTY", Date::from_ymd(2025, 11, 19).value(),
                                              instruments::SwapSide::Payer, 1e6, builder);
        if (!trade || !book.add_trade(std::move(*trade))) std::abort();
    }
    return book;
}

void BM_BookSingleRemovals(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        analytics::Book book = book_of(n);
        state.ResumeTiming();
        // A stride coprime to n visits every trade once, scattered over the list.
        for (std::size_t k = 0, at = 0; k < n; ++k, at = (at + 7919) % n) {
            if (!book.remove_trade("T" + std::to_string(at))) std::abort();
        }
        benchmark::DoNotOptimize(book.trades().size());
    }
}
BENCHMARK(BM_BookSingleRemovals)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
