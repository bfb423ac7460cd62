// A book: an ordered list of trades with distinct ids and one reporting
// currency, the live trades a pass walks, the roll summaries and grouped
// parts it keeps. Reads the trade.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/positions/trade.hpp"

namespace zadezozad::analytics {

// The live trades of a book in booking order, skipping the slots of removed
// trades. A view: it reads the book's list and is valid until the book is
// next edited.
class LiveTrades {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Trade;
        using difference_type = std::ptrdiff_t;
        using pointer = const Trade*;
        using reference = const Trade&;

        iterator() = default;
        const Trade& operator*() const { return **at_; }
        const Trade* operator->() const { return &**at_; }
        iterator& operator++() {
            ++at_;
            skip_dead();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        friend class LiveTrades;
        iterator(const std::optional<Trade>* at, const std::optional<Trade>* end) : at_(at), end_(end) { skip_dead(); }
        void skip_dead() {
            while (at_ != end_ && !at_->has_value()) ++at_;
        }
        const std::optional<Trade>* at_ = nullptr;
        const std::optional<Trade>* end_ = nullptr;
    };

    LiveTrades(std::span<const std::optional<Trade>> slots, std::size_t live) : slots_(slots), live_(live) {}

    iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
    iterator end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }
    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }
    // Every slot in booking order, the removed trades' slots empty: a pass
    // over a large book splits these between threads.
    std::span<const std::optional<Trade>> slots() const { return slots_; }

private:
    std::span<const std::optional<Trade>> slots_;
    std::size_t live_;
};

// An ordered list of trades with distinct ids and one reporting currency,
// checked each time it is used. Copies share the trade list until one of
// them edits it, so a valuation's snapshot of a large book is cheap.
class Book final : public Valuable {
public:
    Book(std::string name, std::string reporting_ccy) : name(std::move(name)), reporting_ccy(std::move(reporting_ccy)) {}

    std::string name;
    std::string reporting_ccy;

    LiveTrades trades() const { return {list_->slots, list_->slot_of.size()}; }
    // The trade booked under `id`, or none; valid until the book is next edited.
    const Trade* find(std::string_view id) const;
    // Refuses an id already booked, leaving the book unchanged.
    std::expected<void, PositionError> add_trade(Trade trade);
    // Removes the trade booked under `id`; false, and the book unchanged,
    // when there is none.
    bool remove_trade(std::string_view id);
    // Removes every trade whose id is in `ids`; returns how many were removed.
    std::size_t remove_trades(const std::set<std::string, std::less<>>& ids);

    std::expected<ActiveReal, PositionError> npv(const market::MarketContext& ctx) const;
    std::expected<ForwardPass, PositionError> forward(const market::MarketContext& ctx) const override;
    std::expected<ForwardPass, PositionError> forward_reusing(const market::MarketContext& ctx,
                                                              const PassReuse& reuse) const override;
    std::expected<ActiveReal, PositionError> forward_total(const market::MarketContext& ctx) const override {
        return npv(ctx);
    }
    std::expected<std::vector<IntervalCash>, PositionError> interval_cash(const market::MarketContext& ctx, Date from,
                                                                         Date to) const override;
    std::shared_ptr<const Valuable> snapshot() const override { return std::make_shared<Book>(*this); }
    std::expected<RolledGroups, PositionError> roll_groups(const market::MarketContext& source,
                                                           market::MarketContext rolled) const override;
    std::shared_ptr<const Valuable> group_part(std::span<const std::uint32_t> group_of,
                                               std::uint32_t group) const override;
    // The book of the trades whose entry of `group_of`, from `at` on in
    // booking order, is `group`; `at` moves past this book's trades.
    Book part(std::span<const std::uint32_t> group_of, std::size_t& at, std::uint32_t group) const;
    // What a multi-curve roll with projected past resets allowed needs of
    // the book's trades without asking each: the overnight swaps it passes
    // over and, per overnight index, the first day any of them observes.
    struct RollSummary;
    // The book's summary, current for `source`'s counterparty master; none
    // when a trade is not built yet, or when two of its overnight swaps
    // project one index under different keys.
    const RollSummary* roll_summary(const market::MarketContext& source) const;
    // What a single-curve roll needs of the book's trades without asking
    // each: the index each reads, the collateral it projects that index
    // under, and the days it reads it on.
    struct SingleCurveSummary;
    // The book's summary, current for `source`'s counterparty master; none
    // when a trade is not built yet.
    std::shared_ptr<const SingleCurveSummary> single_curve_summary(const market::MarketContext& source) const;
    std::expected<void, PositionError> ready_realised_prices(Date from, const market::MarketContext& close,
                                                             market::MarketContext& realised) const override;
    PositionError refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const override;
    std::expected<ValuationResult, ValuationError> value(const market::MarketContext& ctx) const {
        return analytics::value(*this, ctx);
    }
    std::expected<ValuationResult, ValuationError> value(market::MarketContext&& ctx) const {
        return analytics::value(*this, std::move(ctx));
    }

private:
    // Trades sit in booking order in slots; a removal empties its slot and
    // drops the id, so neither lookup nor removal moves other trades. Once
    // empty slots outnumber live ones the slots are closed up, which keeps
    // memory and a walk over the book within twice the live trades and costs
    // a removal O(log n) amortised.
    struct GroupedParts;
    struct KeptGroupings;
    struct TradeList {
        TradeList() = default;
        // A copy is edited next: it starts without a summary.
        TradeList(const TradeList& other) : slots(other.slots), slot_of(other.slot_of) {}
        std::vector<std::optional<Trade>> slots;
        std::map<std::string, std::size_t, std::less<>> slot_of;
        // The roll summaries of these trades, made on the first roll that asks.
        mutable std::atomic<std::shared_ptr<const RollSummary>> roll_summary;
        mutable std::atomic<std::shared_ptr<const SingleCurveSummary>> single_curve;
        // The parts of the latest groupings rolls split these trades by.
        mutable std::atomic<std::shared_ptr<const KeptGroupings>> parts;
    };

    // Copies of this book (snapshots held by valuation results) keep their
    // list: an edit first takes a list of its own.
    TradeList& own_list();
    void close_up_if_sparse();

    std::shared_ptr<TradeList> list_ = std::make_shared<TradeList>();
};

}  // namespace zadezozad::analytics
