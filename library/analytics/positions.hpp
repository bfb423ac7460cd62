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

#include "analytics/compiled_swap.hpp"
#include "analytics/forward_pass.hpp"
#include "analytics/valuable.hpp"
#include "analytics/valuation_result.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "market/market_context.hpp"
#include "products/any_instrument.hpp"
#include "products/market_data/market_data_request.hpp"
#include "products/market_data/rate_fixing_days.hpp"
#include "products/product_builder.hpp"

namespace zadezozad::analytics {

struct RolledPrint;
class ProjectedRates;

using SharedInstrument = std::shared_ptr<const products::AnyInstrument>;

// A trade's instrument as built, with its compiled form when it has one.
struct BuiltInstrument {
    BuiltInstrument(products::AnyInstrument instrument, std::uint64_t master_stamp,
                    std::optional<std::string> collateral, std::uint64_t counterparties_stamp)
        : instrument(std::move(instrument)),
          master_stamp(master_stamp),
          collateral(std::move(collateral)),
          current_in(counterparties_stamp) {
        note_reads();
    }

    products::AnyInstrument instrument;
    std::optional<CompiledSwap> compiled;
    // An overnight swap's index and the first day its leg observes (none
    // for another instrument): a roll asks every trade how far back it reads.
    const indices::OvernightIndex* overnight_index = nullptr;
    Date first_observation;
    // The days its floating leg reads its index on, where they take a shape
    // a single-curve roll reads without listing them; noted while the
    // instrument is fresh from its build.
    std::optional<products::RateFixingDays> fixing_days;
    // The security master's stamp of the trade's security id the build read
    // (0: the build reads no master).
    std::uint64_t master_stamp = 0;
    // The collateral the build settled from the counterparty master (none:
    // it settled none there).
    std::optional<std::string> collateral;
    // The stamp of a counterparty master this build was last found current
    // in: a quick answer for the next pass on the same master.
    mutable std::atomic<std::uint64_t> current_in;
    // The trade's build under another collateral, for contexts whose
    // counterparty master settles it differently: owned by this record, so
    // every build of the trade lives as long as the first, and read through
    // `next` without touching its reference count once published there.
    mutable std::atomic<std::shared_ptr<const BuiltInstrument>> next_owner;
    mutable std::atomic<const BuiltInstrument*> next{nullptr};

private:
    void note_reads();
};

// The price of one instrument through the market context, in its currency.
std::expected<ActiveReal, PositionError> price_instrument(const market::MarketContext& ctx,
                                                          const products::AnyInstrument& instrument);

// A product booked with an id, a counterparty, a trade date, a side and a
// notional. Its instrument is built at the trade date, once, and shared by
// every clone, unless the build reads FX rates (FX templates and
// mark-to-market cross-currency swaps; a constant-notional one carries the
// rate it was struck at): those are rebuilt against each pricing context. A build that
// reads the security master (bonds, bond forwards, total-return swaps) is
// valued with the entry the pricing context's master holds under the trade's
// security id: its cached build serves only while the master's stamp for
// that id is the one it was built under, and is replaced otherwise. The
// counterparty master is read the same way: a trade whose collateral its
// counterparty's CSA settles is valued with the collateral the pricing
// context's master gives, each collateral's build cached once beside the
// others, since a pass may still read any of them.
class Trade final : public Valuable {
public:
    // A notional that is not finite, or so large that its value or risk
    // would overflow to infinity (and then NaN), is refused; so is a product
    // that cannot be built on its own terms (a build without market data
    // that fails for any reason but a missing security or FX spot), and one
    // without the rate it was struck at (`products::unstruck_rate`).
    static std::expected<Trade, PositionError> create(TradeId id, std::string counterparty, Date trade_date,
                                                      instruments::SwapSide side, double notional,
                                                      std::shared_ptr<const products::ProductBuilder> product);
    Trade(const Trade& other);
    Trade& operator=(const Trade& other);
    // Moves keep a removal from the middle of a large book cheap.
    Trade(Trade&& other) noexcept;
    Trade& operator=(Trade&& other) noexcept;
    // The same trade under another id, sharing the product and, once built,
    // the instrument.
    Trade with_id(TradeId id) const;

    const TradeId& id() const { return id_; }
    const std::string& counterparty() const { return counterparty_; }
    Date trade_date() const { return trade_date_; }
    instruments::SwapSide side() const { return side_; }
    double notional() const { return notional_; }
    const std::shared_ptr<const products::ProductBuilder>& product() const { return product_; }
    // The cached instrument, if one has been built.
    SharedInstrument cached_instrument() const;
    // The build reads FX rates (FX templates, cross-currency swaps without a
    // struck rate), so the
    // instrument is rebuilt against each pricing context and never cached.
    bool depends_on_market() const { return market_dependent_; }
    // The build reads the security master under the trade's security id.
    bool reads_master() const { return reads_master_; }
    // The build settles its collateral from the counterparty master.
    bool reads_counterparties() const { return reads_counterparties_; }
    // The compiled form of the instrument cached for `ctx`; none before the
    // first build in a context like it, or when the instrument has none (nor
    // for a build that reads the security master, whose cache may be
    // replaced while a pass reads it).
    const CompiledSwap* compiled(const market::MarketContext& ctx) const {
        const BuiltInstrument* built = cached_in(ctx);
        return built != nullptr && built->compiled ? &*built->compiled : nullptr;
    }
    // The instrument cached for `ctx` itself, read without touching its
    // reference count; none before the first build in a context like it,
    // when it is rebuilt per context or when its build reads the security
    // master.
    const products::AnyInstrument* built_instrument(const market::MarketContext& ctx) const {
        const BuiltInstrument* built = cached_in(ctx);
        return built != nullptr ? &built->instrument : nullptr;
    }
    // The build cached for `ctx` itself (see built_instrument).
    const BuiltInstrument* built_record(const market::MarketContext& ctx) const { return cached_in(ctx); }
    // Whether a roll stores prints of the trade's own (a cross-currency
    // swap's FX resets, a bond's or a total-return swap's prices) that no
    // context's roll gives.
    bool rolls_own_prints() const { return rolls_own_prints_; }
    // Starts fetching the compiled form, for a pass about to read it.
    void prefetch_compiled() const {
        if (const BuiltInstrument* built = built_.load(std::memory_order_relaxed)) __builtin_prefetch(&built->compiled);
    }

    std::expected<SharedInstrument, PositionError> resolve(const market::MarketContext& ctx) const;
    // The NPV in the instrument's currency.
    PricedTrade priced(const market::MarketContext& ctx) const;
    // Realised cash paid in (from, to] in the trade's currency; none when the
    // instrument has no dated flow of its own (a rate future, a swaption).
    std::expected<std::optional<std::pair<double, time::Currency>>, PositionError> cash_in_window_local(
        const market::MarketContext& ctx, Date from, Date to) const;

    // The quotes, past fixings and FX pairs the trade needs, from a throw-away
    // build at the trade date with no market data, a bond read from
    // `securities` and the collateral settled against `counterparties` as
    // pricing settles it (none: an empty master); the cache is not touched. A
    // build failure is TradeBuild carrying the build error's text.
    std::expected<void, products::RequestError> add_market_data(
        products::MarketDataRequest& request, Date valuation_date,
        const std::optional<std::string>& reporting_currency, const recipes::CurveRecipes& recipes,
        const std::optional<std::string>& default_collateral,
        std::shared_ptr<const bonds::Securities> securities = nullptr,
        const bonds::Counterparties* counterparties = nullptr) const;

    std::expected<ForwardPass, PositionError> forward(const market::MarketContext& ctx) const override;
    std::expected<ForwardPass, PositionError> forward_reusing(const market::MarketContext& ctx,
                                                              const PassReuse& reuse) const override;
    std::expected<std::vector<IntervalCash>, PositionError> interval_cash(const market::MarketContext& ctx, Date from,
                                                                         Date to) const override;
    std::shared_ptr<const Valuable> snapshot() const override { return std::make_shared<Trade>(*this); }
    std::expected<RolledGroups, PositionError> roll_groups(const market::MarketContext& source,
                                                           market::MarketContext rolled) const override;
    // Appends to `out` the trade's own prints in `rolled`, a roll of
    // `source` (see Valuable::roll_groups), and writes into `rolled` the
    // prints that are the same whichever trade reads them; `rates` keeps the
    // rates projected for earlier trades of the same roll.
    std::expected<void, PositionError> rolled_prints(const market::MarketContext& source,
                                                     market::MarketContext& rolled, ProjectedRates& rates,
                                                     std::vector<RolledPrint>& out) const;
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
    // The product's terms with the trade's notional and side, built in a
    // context at the trade date holding at most `fx` and the masters of
    // `masters` (none: empty masters). A build on booking leaves the
    // counterparty out: it is settled against the pricing context's master.
    std::expected<products::AnyInstrument, products::ProductError> build(
        const fx::ExchangeRateManager* fx, const market::MarketContext* masters, bool booking = false) const;
    // Single-name and index CDS, tranches and notes, which step in the day
    // after they trade.
    bool is_credit() const;
    void adopt_cell(const Trade& other);
    // The record of the instrument in the cell, called once the cell is seen
    // filled; it may wait for the filling thread to publish the record.
    const BuiltInstrument* record_of_filled_cell() const;
    // The latest builds of a trade rebuilt per pricing context, by the
    // rates and masters each was built on: shared by the trade's copies.
    struct MarketBuilds;
    // resolve for a build that reads the security master.
    std::expected<SharedInstrument, PositionError> resolve_from_master(const market::MarketContext& ctx) const;
    // The collateral the build settles from `master`: the CSA currency of
    // the counterparty it settles against, none when it settles against none
    // there. A counterparty the product names that the master lacks is the
    // build's failure.
    std::expected<std::optional<std::string_view>, products::ProductError> settled_collateral(
        const bonds::Counterparties& master) const;
    // The collateral a build in `ctx` records (none for a build that reads
    // no counterparty master).
    std::expected<std::optional<std::string>, PositionError> collateral_in(const market::MarketContext& ctx) const;
    // The cached build that serves `ctx`, none when there is none yet.
    const BuiltInstrument* cached_in(const market::MarketContext& ctx) const {
        const BuiltInstrument* built = built_.load(std::memory_order_acquire);
        return built == nullptr || !reads_counterparties_ ? built : current_among(built, ctx);
    }
    // The build of the chain from `first` whose collateral is the one `ctx`'s
    // counterparty master settles; none when none is.
    const BuiltInstrument* current_among(const BuiltInstrument* first, const market::MarketContext& ctx) const;

    Trade(TradeId id, std::string counterparty, Date trade_date, instruments::SwapSide side, double notional,
          std::shared_ptr<const products::ProductBuilder> product);

    TradeId id_;
    std::string counterparty_;
    Date trade_date_;
    instruments::SwapSide side_;
    double notional_;
    std::shared_ptr<const products::ProductBuilder> product_;
    bool market_dependent_;
    bool reads_master_;
    bool reads_counterparties_;
    bool rolls_own_prints_;
    mutable std::atomic<std::shared_ptr<const BuiltInstrument>> cell_;
    // What the cell holds once filled, for a build that reads no security
    // master: the cell keeps it (and the builds chained to it) for the
    // trade's life, so pricing reads it without touching the reference
    // count. A master-reading trade's cell may be replaced, so it never
    // publishes a record here.
    mutable std::atomic<const BuiltInstrument*> built_{nullptr};
    std::shared_ptr<MarketBuilds> market_builds_;
};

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
    struct TradeList {
        TradeList() = default;
        // A copy is edited next: it starts without a summary.
        TradeList(const TradeList& other) : slots(other.slots), slot_of(other.slot_of) {}
        std::vector<std::optional<Trade>> slots;
        std::map<std::string, std::size_t, std::less<>> slot_of;
        // The roll summaries of these trades, made on the first roll that asks.
        mutable std::atomic<std::shared_ptr<const RollSummary>> roll_summary;
        mutable std::atomic<std::shared_ptr<const SingleCurveSummary>> single_curve;
        // The parts of the last grouping a roll split these trades by.
        mutable std::atomic<std::shared_ptr<const GroupedParts>> parts;
    };

    // Copies of this book (snapshots held by valuation results) keep their
    // list: an edit first takes a list of its own.
    TradeList& own_list();
    void close_up_if_sparse();

    std::shared_ptr<TradeList> list_ = std::make_shared<TradeList>();
};

// Books that share one reporting currency, valued in book order.
class Portfolio final : public Valuable {
public:
    std::vector<Book> books;

    std::expected<ActiveReal, PositionError> npv(const market::MarketContext& ctx) const;
    std::expected<ForwardPass, PositionError> forward(const market::MarketContext& ctx) const override;
    std::expected<ForwardPass, PositionError> forward_reusing(const market::MarketContext& ctx,
                                                              const PassReuse& reuse) const override;
    std::expected<ActiveReal, PositionError> forward_total(const market::MarketContext& ctx) const override {
        return npv(ctx);
    }
    // The books' rows in book order; the books need not share a currency here.
    std::expected<std::vector<IntervalCash>, PositionError> interval_cash(const market::MarketContext& ctx, Date from,
                                                                         Date to) const override;
    std::shared_ptr<const Valuable> snapshot() const override { return std::make_shared<Portfolio>(*this); }
    std::expected<RolledGroups, PositionError> roll_groups(const market::MarketContext& source,
                                                           market::MarketContext rolled) const override;
    std::shared_ptr<const Valuable> group_part(std::span<const std::uint32_t> group_of,
                                               std::uint32_t group) const override;
    std::expected<void, PositionError> ready_realised_prices(Date from, const market::MarketContext& close,
                                                             market::MarketContext& realised) const override;
    PositionError refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const override;
    std::expected<ValuationResult, ValuationError> value(const market::MarketContext& ctx) const {
        return analytics::value(*this, ctx);
    }
    std::expected<ValuationResult, ValuationError> value(market::MarketContext&& ctx) const {
        return analytics::value(*this, std::move(ctx));
    }
};

}  // namespace zadezozad::analytics
