#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "analytics/valuable.hpp"
#include "core/worker_pool.hpp"

namespace zadezozad::analytics {

// A book's untaped pass fans out once it holds this many trades.
inline constexpr std::size_t kParallelThreshold = 64;
// Consecutive trades one worker prices in order.
inline constexpr std::size_t kChunkSize = 32;

using PricedTrade = std::expected<std::pair<ActiveReal, time::Currency>, PositionError>;

// Prices every trade with `price(trade, ctx)` on the worker pool, chunk by
// chunk, keeping failures; results come back in trade order. Workers run with
// no tape, so everything they compute is plain.
template <class Trade, class Price>
std::vector<PricedTrade> price_in_chunks(std::span<const Trade> trades, const market::MarketContext& ctx,
                                         const Price& price) {
    const std::size_t chunks = (trades.size() + kChunkSize - 1) / kChunkSize;
    std::vector<std::vector<PricedTrade>> results(chunks);
    core::run_in_pool([&] {
        tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
            const std::size_t begin = c * kChunkSize;
            const std::size_t end = std::min(trades.size(), begin + kChunkSize);
            auto& out = results[c];
            out.reserve(end - begin);
            for (std::size_t t = begin; t < end; ++t) out.push_back(price(trades[t], ctx));
        });
    });
    std::vector<PricedTrade> flat;
    flat.reserve(trades.size());
    for (auto& chunk : results) {
        for (auto& priced : chunk) flat.push_back(std::move(priced));
    }
    return flat;
}

// A trade's NPV in `reporting`, converted through the context's rates when
// its currency differs.
inline std::expected<ActiveReal, PositionError> in_reporting_currency(const ActiveReal& local,
                                                                      const time::Currency& ccy,
                                                                      const time::Currency& reporting,
                                                                      const market::MarketContext& ctx) {
    if (ccy == reporting) return local;
    auto converted = ctx.fx.convert(local, ccy, reporting);
    if (!converted) return std::unexpected(PositionError::fx(std::move(converted.error())));
    return *converted;
}

// A book's forward pass: trades priced in order (fanned out when the book is
// large and nothing records), then, on the calling thread and in trade order,
// each NPV translated into the reporting currency and added to the total, so
// both modes give the same total bit for bit. The first failure in trade
// order is returned.
template <class Trade, class Price, class IdOf>
std::expected<ForwardPass, PositionError> book_forward(std::span<const Trade> trades, std::string_view reporting_ccy,
                                                       const market::MarketContext& ctx, const Price& price,
                                                       const IdOf& id_of) {
    auto reporting = currency(reporting_ccy);
    if (!reporting) return std::unexpected(std::move(reporting.error()));
    std::vector<PricedTrade> parallel;
    const bool fan_out = trades.size() >= kParallelThreshold && active_tape_or_null() == nullptr;
    if (fan_out) parallel = price_in_chunks(trades, ctx, price);

    ForwardPass pass{ActiveReal(0.0), {}};
    pass.rows.reserve(trades.size());
    for (std::size_t t = 0; t < trades.size(); ++t) {
        PricedTrade priced = fan_out ? std::move(parallel[t]) : price(trades[t], ctx);
        if (!priced) return std::unexpected(std::move(priced.error()));
        auto [local, ccy] = std::move(*priced);
        auto base = in_reporting_currency(local, ccy, *reporting, ctx);
        if (!base) return std::unexpected(std::move(base.error()));
        pass.total += *base;
        pass.rows.push_back({TradeId(id_of(trades[t])), local, *base, ccy});
    }
    return pass;
}

}  // namespace zadezozad::analytics

namespace zadezozad::analytics {

// A portfolio's forward pass: each book's pass in book order, its total added
// to the running total and its rows appended. Every book must report in the
// first book's currency text, compared byte for byte; the books before a
// differing one have been valued when it is refused.
template <class Book>
std::expected<ForwardPass, PositionError> portfolio_forward(std::span<const Book> books,
                                                            const market::MarketContext& ctx) {
    ForwardPass pass{ActiveReal(0.0), {}};
    for (std::size_t b = 0; b < books.size(); ++b) {
        if (b > 0 && books[b].reporting_ccy != books[0].reporting_ccy) {
            return std::unexpected(PositionError::mixed_base_currency(books[0].reporting_ccy, books[b].reporting_ccy));
        }
        auto book = books[b].forward(ctx);
        if (!book) return std::unexpected(std::move(book.error()));
        pass.total += book->total;
        for (auto& row : book->rows) pass.rows.push_back(std::move(row));
    }
    return pass;
}

}  // namespace zadezozad::analytics
