#pragma once

#include <memory>
#include <span>
#include <vector>

#include "analytics/forward_pass.hpp"
#include "analytics/positions.hpp"

namespace zadezozad::analytics::testing {

// The same trades priced one by one through the context, recorded on the
// tape when one is open: the path every book took before trades were
// compiled, kept as the oracle of the compiled pass.
class PerTradeBook final : public Valuable {
public:
    explicit PerTradeBook(Book book) : book_(std::move(book)) {}
    std::expected<ForwardPass, PositionError> forward(const market::MarketContext& ctx) const override {
        std::vector<const Trade*> trades;
        for (const Trade& t : book_.trades()) trades.push_back(&t);
        return book_forward(std::span<const Trade* const>(trades), book_.reporting_ccy, ctx,
                            [](const Trade* t, const market::MarketContext& c) { return t->priced(c); },
                            [](const Trade* t) -> const TradeId& { return t->id(); });
    }
    std::expected<std::vector<IntervalCash>, PositionError> interval_cash(const market::MarketContext& ctx, Date from,
                                                                         Date to) const override {
        return book_.interval_cash(ctx, from, to);
    }
    std::shared_ptr<const Valuable> snapshot() const override { return std::make_shared<PerTradeBook>(*this); }

private:
    Book book_;
};

}  // namespace zadezozad::analytics::testing
