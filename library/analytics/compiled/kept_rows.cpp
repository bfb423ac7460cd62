// The trades a pass values, the rows it keeps and the reads it notes.
#include "analytics/compiled/kept_rows.hpp"

#include <algorithm>
#include <utility>

#include "analytics/compiled/pass_work.hpp"

namespace zadezozad::analytics::compiled {

void list_trades(PassWork& w, std::span<const LiveTrades> books) {
    const PassReuse* const reuse = w.reuse;
    // The live trades in book then booking order, gathered on the pool in
    // blocks of slots: each block counts its live trades (all of them in a
    // book with no removed trade), then lists them from where the blocks
    // before it end.
    std::size_t live = 0;
    for (const LiveTrades& book : books) live += book.size();
    const bool fan_out = live >= kParallelThreshold;
    struct SlotBlock {
        std::span<const std::optional<Trade>> slots;
        bool all_live = false;
        std::size_t at = 0;  // its live trades, then where they start
    };
    std::vector<SlotBlock> blocks;
    std::vector<std::size_t> book_block_ends;
    for (const LiveTrades& book : books) {
        const std::span<const std::optional<Trade>> slots = book.slots();
        const bool all_live = slots.size() == book.size();
        for (std::size_t s = 0; s < slots.size(); s += kSlotsPerBlock) {
            blocks.push_back({slots.subspan(s, std::min(kSlotsPerBlock, slots.size() - s)), all_live});
        }
        book_block_ends.push_back(blocks.size());
    }
    for_chunks(blocks.size(), fan_out, [&](std::size_t k) {
        const auto& slots = blocks[k].slots;
        blocks[k].at = blocks[k].all_live ? slots.size()
                                          : std::size_t(std::ranges::count_if(
                                                slots, [](const auto& slot) { return slot.has_value(); }));
    });
    std::vector<std::size_t> book_ends;
    std::size_t n = 0;
    for (std::size_t b = 0, k = 0; b < books.size(); ++b) {
        for (; k < book_block_ends[b]; ++k) n += std::exchange(blocks[k].at, n);
        book_ends.push_back(n);
    }
    std::vector<const Trade*> trades(n);
    for_chunks(blocks.size(), fan_out, [&](std::size_t k) {
        std::size_t at = blocks[k].at;
        for (const std::optional<Trade>& slot : blocks[k].slots) {
            if (blocks[k].all_live || slot) trades[at++] = &*slot;
        }
    });
    const bool taped = w.taped;
    // Rows taken over, and the reads of trades noted, only without a
    // recording: a kept row carries no sensitivity. A kept compiled swap is
    // neither planned nor walked, and its curves are read for no other.
    const bool keeping = reuse != nullptr && !taped && reuse->previous != nullptr && reuse->keep.size() == n &&
                         reuse->previous->size() == n;
    const auto is_kept = [&](std::size_t t) { return keeping && reuse->keep[t] != 0; };
    const bool note_reads = reuse != nullptr && !taped && reuse->reads != nullptr;
    // The trades valued are listed apart from those keeping their rows, so
    // nothing below passes over a kept one; `place` gives a trade valued its
    // place in the list of all (a trade values alike in any list).
    const std::size_t count = n;
    std::vector<std::size_t> places_of;  // empty: every trade is valued, in place
    if (keeping) {
        std::vector<const Trade*> valued;
        for (std::size_t t = 0; t < count; ++t) {
            if (is_kept(t)) continue;
            places_of.push_back(t);
            valued.push_back(trades[t]);
        }
        trades = std::move(valued);
        n = trades.size();
    }
    const std::size_t chunk = std::max(kMinChunk, (n + (taped ? kMaxRecordedChunks : kMaxChunks) - 1) /
                                                      (taped ? kMaxRecordedChunks : kMaxChunks));
    const std::size_t chunks = (n + chunk - 1) / chunk;
    w.fan_out = fan_out;
    w.book_ends = std::move(book_ends);
    w.trades = std::move(trades);
    w.keeping = keeping;
    w.note_reads = note_reads;
    w.count = count;
    w.places_of = std::move(places_of);
    w.layout = ChunkLayout{n, chunk, chunks};
    const bool keep_rows = w.keep_rows;
    ForwardPass& pass = w.pass;
    // Kept rows stay where they are: the rows of the trades valued are
    // written over the rows taken out of the pass before.
    if (keeping && keep_rows) pass.rows = std::move(*reuse->previous);
    w.kept_rows = !keeping ? nullptr : keep_rows ? &pass.rows : reuse->previous;
}

void note_trade_reads(PassWork& w) {
    const bool note_reads = w.note_reads;
    const std::size_t n = w.layout.n;
    const std::size_t count = w.count;
    const PassReuse* const reuse = w.reuse;
    const market::MarketContext& ctx = w.ctx;
    const std::span<const Plan> plans = w.plans;
    const std::vector<Route>& routes = w.routes;
    const auto place = [&](std::size_t t) { return w.place(t); };
    std::optional<ReadsNoted>& noting = w.noting;
    // A kept trade keeps what it read: it read the same again. A compiled
    // swap valued here read its route's curves.
    if (note_reads) {
        if (reuse->reads->size() != count) reuse->reads->assign(count, nullptr);
        for (std::size_t t = 0; t < n; ++t) {
            auto& reads = (*reuse->reads)[place(t)];
            reads.reset();
            if (plans[t].swap != nullptr) reads = routes[plans[t].route].keys;
        }
        noting.emplace(ctx);
    }
}

}  // namespace zadezozad::analytics::compiled
