// The trades a compiled pass values and the rows it keeps: the live trades
// of its books in book then booking order, those whose rows a reuse keeps
// taken out of the list valued, and the curve keys each trade valued is
// noted to read. Reads the positions and the market context.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "analytics/positions/book.hpp"

namespace zadezozad::analytics::compiled {

struct PassWork;

// Values trades one by one on a copy of a context that notes, trade by
// trade, the curve keys each asks for; the copy values as the context does.
class ReadsNoted {
public:
    explicit ReadsNoted(const market::MarketContext& ctx) : ctx_(ctx) {}

    PricedTrade priced(const Trade& trade, CurveKeys& reads) {
        if (!watched_) watched_.emplace(ctx_);
        watched_->keys_read = std::make_shared<market::CurveKeysRead>();
        PricedTrade out = trade.priced(*watched_);
        const std::set<std::string> keys = watched_->keys_read->keys();
        reads = std::make_shared<const std::vector<std::string>>(keys.begin(), keys.end());
        watched_->keys_read.reset();
        return out;
    }

private:
    const market::MarketContext& ctx_;
    std::optional<market::MarketContext> watched_;  // made for the first trade valued one by one
};

// Lists the live trades of `books` (`w.trades`, with where each book ends),
// leaves out those keeping their rows, places the kept rows in the pass and
// cuts the trades valued into chunks.
void list_trades(PassWork& w, std::span<const LiveTrades> books);

// Notes what each trade valued read: a compiled swap its route's curve
// keys; a trade valued one by one is noted as the totals value it.
void note_trade_reads(PassWork& w);

}  // namespace zadezozad::analytics::compiled
