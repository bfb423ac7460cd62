// A trade: a product booked with its terms, its instrument built once and
// shared by its clones (rebuilt per context where the build reads the
// context's rates or masters), valued on the pricing context. Reads the
// compiled swap, the valuation interfaces and the floors below analytics.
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

#include "analytics/compiled/compiled_swap.hpp"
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

}  // namespace zadezozad::analytics
