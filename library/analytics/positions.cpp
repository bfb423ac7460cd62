#include "analytics/positions.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "analytics/compiled_pass.hpp"
#include "analytics/instrument_cash.hpp"
#include "analytics/instrument_risk.hpp"
#include "analytics/rolled_fixings.hpp"
#include "cashflows/any_cashflow.hpp"
#include "cashflows/projected_past_fixing.hpp"
#include "core/copy_on_write.hpp"
#include "core/debug_f64.hpp"
#include "core/panic.hpp"
#include "instruments/credit/cds/cds_grid.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"
#include "market/finite_valuation.hpp"
#include "market/fx_pair_fixings.hpp"
#include "market/recording_fixing_source.hpp"
#include "products/struck_rate.hpp"
#include "products/xccy_build.hpp"
#include "statics/templates/any_template.hpp"

namespace zadezozad::analytics {

namespace {

std::expected<time::Currency, PositionError> instrument_currency(const products::AnyInstrument& instrument) {
    return currency(instrument.currency());
}

}  // namespace

std::expected<ActiveReal, PositionError> price_instrument(const market::MarketContext& ctx,
                                                          const products::AnyInstrument& instrument) {
    // Whole-context members value themselves; the others join this dispatch
    // as they are built, until then their own refusal reports.
    if (const auto* trs = instrument.as<instruments::BondTotalReturnSwap>()) {
        auto value = trs->npv(ctx);
        if (!value) return std::unexpected(PositionError::bond_trs(value.error()));
        return *value;
    }
    if (const auto* forward = instrument.as<instruments::BondForward>()) {
        auto value = forward->npv(ctx);
        if (!value) return std::unexpected(PositionError::pricing(std::move(value.error())));
        return *value;
    }
    if (const auto* xccy = instrument.as<instruments::CrossCurrencySwap>()) {
        auto value = xccy->npv(ctx);
        if (!value) return std::unexpected(position_error(value.error()));
        return *value;
    }
    std::expected<ActiveReal, market::PricingError> npv;
    if (const auto* european = instrument.as<instruments::EuropeanSwaption>()) {
        npv = european->npv(ctx);
    } else if (const auto* bermudan = instrument.as<instruments::BermudanSwaption>()) {
        npv = bermudan->npv(ctx, instruments::kDefaultStepsPerYear);
    } else if (const auto* linker = instrument.as<instruments::InflationLinkedBond>()) {
        npv = linker->npv(ctx);
    } else if (const auto* option = instrument.as<instruments::BondOption>()) {
        npv = option->npv(ctx);
    } else if (const auto* callable = instrument.as<instruments::CallableBond>()) {
        npv = callable->npv(ctx);
    } else {
        npv = ctx.npv(instrument);
    }
    if (!npv) return std::unexpected(PositionError::pricing(std::move(npv.error())));
    return *npv;
}

// A build that reads the pricing context reads its FX rates and its
// masters, nothing else of it: a context holding the same rates and masters
// as one the trade was built on is served that build. Kept without a
// recording only (a recorded build carries the rates' sensitivities), the
// latest few, so the contexts of one explain or one risk run each find theirs.
struct Trade::MarketBuilds {
    struct Entry {
        fx::ExchangeRateManager fx;
        std::shared_ptr<const bonds::Securities> securities;
        std::uint64_t counterparties = 0;
        SharedInstrument instrument;
    };
    static constexpr std::size_t kKept = 4;

    SharedInstrument find(const market::MarketContext& ctx) {
        const std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < latest.size(); ++i) {
            if (!built_on(latest[i], ctx)) continue;
            std::rotate(latest.begin(), latest.begin() + std::ptrdiff_t(i), latest.begin() + std::ptrdiff_t(i) + 1);
            return latest.front().instrument;
        }
        return nullptr;
    }
    void keep(const market::MarketContext& ctx, SharedInstrument instrument) {
        const std::lock_guard lock(mutex);
        if (latest.size() == kKept) latest.pop_back();
        latest.insert(latest.begin(),
                      Entry{ctx.fx, ctx.securities, ctx.counterparties->stamp(), std::move(instrument)});
    }

private:
    static bool no_securities(const bonds::Securities& master) {
        return master.fixed().empty() && master.floating().empty() && master.inflation().empty();
    }
    static bool built_on(const Entry& entry, const market::MarketContext& ctx) {
        const bool same_securities = entry.securities == ctx.securities ||
                                     (no_securities(*entry.securities) && no_securities(*ctx.securities));
        return same_securities && entry.counterparties == ctx.counterparties->stamp() && entry.fx.same_rates(ctx.fx);
    }

    std::mutex mutex;
    std::vector<Entry> latest;  // the most recently used first
};

Trade::Trade(TradeId id, std::string counterparty, Date trade_date, instruments::SwapSide side, double notional,
             std::shared_ptr<const products::ProductBuilder> product)
    : id_(std::move(id)),
      counterparty_(std::move(counterparty)),
      trade_date_(trade_date),
      side_(side),
      notional_(notional),
      product_(std::move(product)) {
    const std::string_view kind = templates::kind(product_->template_record);
    // A cross-currency swap struck at a rate reads no FX rate to build.
    market_dependent_ = (kind == "xccy" && !product_->fx_rate) || kind == "fx";
    reads_master_ = product_->underlying.has_value() &&
                    (std::holds_alternative<templates::BondTemplate>(product_->template_record) ||
                     std::holds_alternative<templates::TrsTemplate>(product_->template_record));
    reads_counterparties_ = !product_->collateral && (!counterparty_.empty() || product_->counterparty);
    // Only a total-return swap, a bond forward (their bond's prices) and a
    // cross-currency swap (its FX resets) read fixings a context cannot roll
    // itself; kept with the trade, as a roll asks every trade.
    rolls_own_prints_ = std::holds_alternative<templates::XccySwapTemplate>(product_->template_record) ||
                        std::holds_alternative<templates::BondTemplate>(product_->template_record) ||
                        std::holds_alternative<templates::TrsTemplate>(product_->template_record);
    if (market_dependent_) market_builds_ = std::make_shared<MarketBuilds>();
}

Trade::Trade(const Trade& other)
    : Trade(other.id_, other.counterparty_, other.trade_date_, other.side_, other.notional_, other.product_) {
    adopt_cell(other);
}

Trade& Trade::operator=(const Trade& other) {
    if (this == &other) return *this;
    id_ = other.id_;
    counterparty_ = other.counterparty_;
    trade_date_ = other.trade_date_;
    side_ = other.side_;
    notional_ = other.notional_;
    product_ = other.product_;
    market_dependent_ = other.market_dependent_;
    reads_master_ = other.reads_master_;
    reads_counterparties_ = other.reads_counterparties_;
    rolls_own_prints_ = other.rolls_own_prints_;
    adopt_cell(other);
    return *this;
}

namespace {

// A build failure for want of what the pricing context holds (a security of
// its master, an FX spot), not of the trade's terms.
bool wants_market(const products::ProductError& error) {
    using Kind = products::ProductError::Kind;
    return error.kind == Kind::UnknownSecurity || error.kind == Kind::MissingFxSpot;
}

}  // namespace

std::expected<Trade, PositionError> Trade::create(TradeId id, std::string counterparty, Date trade_date,
                                                  instruments::SwapSide side, double notional,
                                                  std::shared_ptr<const products::ProductBuilder> product) {
    if (!product) panic("a trade is booked without a product");
    if (auto ok = products::check_notional("trade notional", notional); !ok) {
        return std::unexpected(PositionError::build_of_trade(id, ok.error()));
    }
    Trade trade(std::move(id), std::move(counterparty), trade_date, side, notional, std::move(product));
    // A trade that cannot be built on its own terms would stop every
    // valuation of its book, so it is refused here. The test build has no
    // market: a cross-currency swap sizes its second leg at its struck rate
    // (at a unit rate when it has none), and
    // a bond or swap on a bond finds no security; what only the pricing
    // context can settle is left to it.
    const fx::ExchangeRateManager rates = products::request_build_rates(trade.product_->template_record);
    if (auto built = trade.build(&rates, nullptr, true); !built && !wants_market(built.error())) {
        return std::unexpected(PositionError::build_of_trade(trade.id_, built.error()));
    }
    if (auto refusal = products::unstruck_rate(*trade.product_)) {
        return std::unexpected(PositionError::build_of_trade(trade.id_, *refusal));
    }
    return trade;
}

Trade Trade::with_id(TradeId id) const {
    Trade copy(*this);
    copy.id_ = std::move(id);
    return copy;
}

Trade::Trade(Trade&& other) noexcept
    : id_(std::move(other.id_)),
      counterparty_(std::move(other.counterparty_)),
      trade_date_(other.trade_date_),
      side_(other.side_),
      notional_(other.notional_),
      product_(std::move(other.product_)),
      market_dependent_(other.market_dependent_),
      reads_master_(other.reads_master_),
      reads_counterparties_(other.reads_counterparties_),
      rolls_own_prints_(other.rolls_own_prints_) {
    adopt_cell(other);
}

Trade& Trade::operator=(Trade&& other) noexcept {
    if (this == &other) return *this;
    id_ = std::move(other.id_);
    counterparty_ = std::move(other.counterparty_);
    trade_date_ = other.trade_date_;
    side_ = other.side_;
    notional_ = other.notional_;
    product_ = std::move(other.product_);
    market_dependent_ = other.market_dependent_;
    reads_master_ = other.reads_master_;
    reads_counterparties_ = other.reads_counterparties_;
    rolls_own_prints_ = other.rolls_own_prints_;
    adopt_cell(other);
    return *this;
}

void Trade::adopt_cell(const Trade& other) {
    // A filled cell's record is taken with it, so the copy reads the same
    // compiled form as the original.
    std::shared_ptr<const BuiltInstrument> record = other.cell_.load(std::memory_order_acquire);
    const BuiltInstrument* built = record && !other.reads_master_ ? other.record_of_filled_cell() : nullptr;
    built_.store(built, std::memory_order_release);
    cell_.store(std::move(record), std::memory_order_release);
    market_builds_ = other.market_builds_;
}

const BuiltInstrument* Trade::record_of_filled_cell() const {
    // The thread that fills the cell stores the record right after it: a
    // caller that found the cell filled waits for that one store, so every
    // pass over the book reads the compiled form, whichever thread built it.
    built_.wait(nullptr, std::memory_order_acquire);
    return built_.load(std::memory_order_acquire);
}

bool Trade::is_credit() const {
    return std::holds_alternative<templates::CdsTemplate>(product_->template_record) ||
           std::holds_alternative<templates::CreditIndexTemplate>(product_->template_record);
}

std::expected<products::AnyInstrument, products::ProductError> Trade::build(
    const fx::ExchangeRateManager* fx, const market::MarketContext* masters, bool booking) const {
    // Built at the trade date with no market data, so spot and start dates
    // are anchored at the trade whatever the pricing date; the masters are
    // the pricing context's. A counterparty the master holds replaces the
    // product's own; one it does not hold leaves the product's setting.
    // A credit contract steps in the day after it trades: a booked one whose
    // product names another effective date is two different trades.
    const auto next_day = trade_date_.add_days(1);
    if (is_credit() && product_->effective_date && (!next_day || *next_day != *product_->effective_date)) {
        return std::unexpected(products::ProductError::of(
            products::ProductError::Kind::InvalidCreditBuild,
            fmt::format("the effective date {} is not the day after the trade date {}: a credit contract steps in "
                        "the day after it trades",
                        product_->effective_date->to_string(), trade_date_.to_string())));
    }
    market::MarketContext build_ctx(trade_date_);
    if (masters) {
        build_ctx.securities = masters->securities;
        build_ctx.counterparties = masters->counterparties;
    }
    if (fx) build_ctx.fx = *fx;
    auto held = products::ProductBuilder(*product_).held_at(notional_);
    if (!held) return std::unexpected(std::move(held.error()));
    products::ProductBuilder builder = std::move(*held);
    if (booking) {
        // The counterparty settles against the pricing context's master,
        // which booking does not have.
        builder.counterparty.reset();
    } else if (reads_counterparties_) {
        // Settled here, so what a cached build was built under is exactly
        // what `settled_collateral` compares.
        auto settled = settled_collateral(*build_ctx.counterparties);
        if (!settled) return std::unexpected(std::move(settled.error()));
        if (*settled) builder.collateral = std::string(**settled);
        builder.counterparty.reset();
    }
    builder.side = side_;
    return std::move(builder).build_in(build_ctx);
}

std::expected<std::optional<std::string_view>, products::ProductError> Trade::settled_collateral(
    const bonds::Counterparties& master) const {
    if (product_->collateral) return std::optional<std::string_view>(*product_->collateral);
    // A counterparty the master holds replaces the product's own; one it
    // does not hold leaves the product's setting.
    const bonds::CounterpartyStatic* record = counterparty_.empty() ? nullptr : master.find(counterparty_);
    if (record == nullptr && product_->counterparty) {
        record = master.find(*product_->counterparty);
        if (record == nullptr) {
            return std::unexpected(
                products::ProductError::of(products::ProductError::Kind::UnknownCounterparty, *product_->counterparty));
        }
    }
    if (record == nullptr) return std::optional<std::string_view>();
    return std::optional<std::string_view>(record->csa.currency);
}

std::expected<std::optional<std::string>, PositionError> Trade::collateral_in(const market::MarketContext& ctx) const {
    if (!reads_counterparties_) return std::optional<std::string>();
    auto settled = settled_collateral(*ctx.counterparties);
    if (!settled) return std::unexpected(PositionError::build_of_trade(id_, settled.error()));
    return *settled ? std::optional<std::string>(**settled) : std::nullopt;
}

const BuiltInstrument* Trade::current_among(const BuiltInstrument* first, const market::MarketContext& ctx) const {
    const std::uint64_t stamp = ctx.counterparties->stamp();
    for (const BuiltInstrument* at = first; at != nullptr; at = at->next.load(std::memory_order_acquire)) {
        if (at->current_in.load(std::memory_order_relaxed) == stamp) return at;
    }
    auto settled = settled_collateral(*ctx.counterparties);
    if (!settled) return nullptr;
    for (const BuiltInstrument* at = first; at != nullptr; at = at->next.load(std::memory_order_acquire)) {
        if (at->collateral == *settled) {
            // Any thread may note it: every stamp noted is one it is current in.
            at->current_in.store(stamp, std::memory_order_relaxed);
            return at;
        }
    }
    return nullptr;
}

std::expected<void, products::RequestError> Trade::add_market_data(
    products::MarketDataRequest& request, Date valuation_date, const std::optional<std::string>& reporting_currency,
    const recipes::CurveRecipes& recipes, const std::optional<std::string>& default_collateral,
    std::shared_ptr<const bonds::Securities> securities, const bonds::Counterparties* counterparties) const {
    const fx::ExchangeRateManager rates = products::request_build_rates(product_->template_record);
    std::optional<market::MarketContext> masters;
    if (securities || counterparties) masters.emplace(trade_date_);
    if (securities) masters->securities = std::move(securities);
    // Borrowed for the build alone, which settles the collateral through the
    // same code as pricing.
    if (counterparties) masters->counterparties = std::shared_ptr<const bonds::Counterparties>(std::shared_ptr<const void>(), counterparties);
    auto built = build(&rates, masters ? &*masters : nullptr);
    if (!built) {
        return std::unexpected(
            products::RequestError{products::RequestError::Kind::TradeBuild, PositionError::build_of_trade(id_, built.error()).display(), {}});
    }
    return products::add_market_data(*built, request, valuation_date, reporting_currency, recipes, default_collateral);
}

namespace {

// The instrument of a record, sharing the record's ownership.
SharedInstrument shared(std::shared_ptr<const BuiltInstrument> record) {
    const products::AnyInstrument* instrument = &record->instrument;
    return SharedInstrument(std::move(record), instrument);
}

}  // namespace

SharedInstrument Trade::cached_instrument() const {
    std::shared_ptr<const BuiltInstrument> record = cell_.load(std::memory_order_acquire);
    return record ? shared(std::move(record)) : nullptr;
}

std::expected<SharedInstrument, PositionError> Trade::resolve(const market::MarketContext& ctx) const {
    if (reads_master_) return resolve_from_master(ctx);
    if (!market_dependent_) {
        if (auto cached = cell_.load(std::memory_order_acquire)) {
            const BuiltInstrument* first = record_of_filled_cell();
            const BuiltInstrument* current = reads_counterparties_ ? current_among(first, ctx) : first;
            if (current != nullptr) return SharedInstrument(std::move(cached), &current->instrument);
        }
    }
    auto collateral = collateral_in(ctx);
    if (!collateral) return std::unexpected(std::move(collateral.error()));
    const bool reusable = market_dependent_ && market_builds_ && active_tape_or_null() == nullptr;
    if (reusable) {
        if (auto reused = market_builds_->find(ctx)) return reused;
    }
    auto built = build(market_dependent_ ? &ctx.fx : nullptr, &ctx);
    if (!built) return std::unexpected(PositionError::build_of_trade(id_, built.error()));
    if (market_dependent_) {
        auto instrument = std::make_shared<const products::AnyInstrument>(std::move(*built));
        if (reusable) market_builds_->keep(ctx, instrument);
        return instrument;
    }
    // A cached contract's premium grid is checked against its terms once,
    // here, so passes over the book read it as it stands.
    if (const auto* cds = built->as<instruments::credit::CdsStatic>();
        cds != nullptr && (cds->grid == nullptr || !cds->grid->compiled_from(*cds))) {
        instruments::credit::CdsStatic current = *cds;
        current.compile_grid();
        *built = products::AnyInstrument(std::move(current));
    }
    // Compiled in place: the compiled form borrows the instrument's coupons.
    auto holder = std::make_shared<BuiltInstrument>(std::move(*built), 0, std::move(*collateral),
                                                    ctx.counterparties->stamp());
    holder->compiled = compile_swap(holder->instrument);
    const BuiltInstrument* record = holder.get();
    std::shared_ptr<const BuiltInstrument> filled = std::move(holder);
    std::shared_ptr<const BuiltInstrument> first;
    if (cell_.compare_exchange_strong(first, filled, std::memory_order_acq_rel)) {
        built_.store(record, std::memory_order_release);
        built_.notify_all();
        return shared(std::move(filled));
    }
    // The cell was filled first: by another thread's build of the same
    // terms, or, for a trade whose collateral the counterparty master
    // settles, by a build under another collateral, beside which this one is
    // kept (unless another thread kept one of this collateral first).
    (void)record_of_filled_cell();
    if (!reads_counterparties_) return shared(std::move(first));
    const BuiltInstrument* at = first.get();
    for (;;) {
        if (at->collateral == record->collateral) return SharedInstrument(std::move(first), &at->instrument);
        std::shared_ptr<const BuiltInstrument> next;
        if (at->next_owner.compare_exchange_strong(next, filled, std::memory_order_acq_rel)) {
            at->next.store(record, std::memory_order_release);
            return SharedInstrument(std::move(first), &record->instrument);
        }
        at = next.get();
    }
}

std::expected<SharedInstrument, PositionError> Trade::resolve_from_master(const market::MarketContext& ctx) const {
    const std::uint64_t stamp = ctx.securities->stamp(*product_->underlying);
    auto collateral = collateral_in(ctx);
    if (!collateral) return std::unexpected(std::move(collateral.error()));
    std::shared_ptr<const BuiltInstrument> cached = cell_.load(std::memory_order_acquire);
    if (cached && stamp != 0 && cached->master_stamp == stamp && cached->collateral == *collateral) {
        return shared(std::move(cached));
    }
    auto built = build(nullptr, &ctx);
    if (!built) return std::unexpected(PositionError::build_of_trade(id_, built.error()));
    auto fresh = std::make_shared<const BuiltInstrument>(std::move(*built), stamp, std::move(*collateral),
                                                         ctx.counterparties->stamp());
    // Replaces the build it found; a thread that replaced it first keeps its
    // own, and this one is valued on the build just made, which is this
    // context's. Either way every valuation reads a build of its own master.
    (void)cell_.compare_exchange_strong(cached, fresh, std::memory_order_acq_rel);
    return shared(std::move(fresh));
}

PricedTrade Trade::priced(const market::MarketContext& ctx) const {
    SharedInstrument held;
    const BuiltInstrument* built = market_dependent_ ? nullptr : cached_in(ctx);
    const products::AnyInstrument* instrument = built != nullptr ? &built->instrument : nullptr;
    if (!instrument) {
        auto resolved = resolve(ctx);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        held = std::move(*resolved);
        instrument = held.get();
    }
    auto ccy = instrument_currency(*instrument);
    if (!ccy) return std::unexpected(std::move(ccy.error()));
    auto npv = price_instrument(ctx, *instrument);
    if (!npv) return std::unexpected(std::move(npv.error()));
    // Every door a trade is valued through (a book, a portfolio, their risk
    // and measures, a scenario, an explain) passes here.
    // The subject's text is built only for a refusal: this runs once a trade
    // on every pass that prices it.
    if (!std::isfinite(npv->value())) {
        auto finite = market::finite_valuation(ctx, fmt::format("trade {}", id_), npv->value());
        return std::unexpected(PositionError::pricing(std::move(finite.error())));
    }
    return std::pair{*npv, *ccy};
}

std::expected<ForwardPass, PositionError> Trade::forward(const market::MarketContext& ctx) const {
    auto priced_trade = priced(ctx);
    if (!priced_trade) return std::unexpected(std::move(priced_trade.error()));
    auto [npv, ccy] = *priced_trade;
    ForwardPass pass{npv, {}};
    pass.rows.push_back({id_, npv, npv, ccy});
    return pass;
}

std::expected<ForwardPass, PositionError> Trade::forward_reusing(const market::MarketContext& ctx,
                                                                 const PassReuse& reuse) const {
    // A trade alone is valued one by one.
    if (active_tape_or_null() != nullptr) return forward(ctx);
    if (reuse.keep.size() == 1 && reuse.keep.front() && reuse.previous != nullptr && reuse.previous->size() == 1) {
        const TradeAttribution& row = reuse.previous->front();
        return ForwardPass{row.npv_base, {row}};
    }
    if (reuse.reads == nullptr) return forward(ctx);
    market::MarketContext watched = ctx;
    watched.keys_read = std::make_shared<market::CurveKeysRead>();
    auto pass = forward(watched);
    const std::set<std::string> keys = watched.keys_read->keys();
    reuse.reads->assign(1, std::make_shared<const std::vector<std::string>>(keys.begin(), keys.end()));
    return pass;
}

namespace {

// What carries an instrument's figures out of the doubles on a finite,
// unshocked market: a gearing beyond one in magnitude multiplies every
// projected rate, a base index below one divides every index level; else its
// terms as a whole.
std::string outsized_term(const products::AnyInstrument& instrument) {
    if (const auto* note = instrument.as<instruments::FloatingRateBond>(); note && std::fabs(note->gearing()) > 1.0) {
        return fmt::format("gearing {} carries it outside the range of doubles", core::debug_f64(note->gearing()));
    }
    if (const auto* linker = instrument.as<instruments::InflationLinkedBond>(); linker && linker->base_index() < 1.0) {
        return fmt::format("base index {} carries it outside the range of doubles",
                           core::debug_f64(linker->base_index()));
    }
    return "the trade's terms carry it outside the range of doubles";
}

// The first of `trades` whose own recorded risk on `ctx` is refused, with
// that refusal.
std::optional<PositionError> first_refused(const LiveTrades& trades, const market::MarketContext& ctx) {
    for (const Trade& trade : trades) {
        auto frame = risk(trade, ctx);
        if (!frame) {
            if (auto* refused = std::get_if<PositionError>(&frame.error().error)) return std::move(*refused);
        }
    }
    return std::nullopt;
}

// Each trade's risk to `row` is finite and their sum is not.
PositionError refused_sum(const market::MarketContext& ctx, std::string_view container, const market::RiskRow& row) {
    const std::string subject = fmt::format("{}'s risk to {}", container, row.id.debug());
    return PositionError::pricing(
        market::finite_valuation(ctx, subject, row.value, "each trade's risk is finite and their sum leaves the doubles")
            .error());
}

// The refusal of `total`, a sum of finite parts that is not finite, naming
// the container (`subject`, "book B's total") and that the sum left the
// doubles. The subject is built only for a refusal: a total is checked on
// every pass.
PositionError refused_total(const market::MarketContext& ctx, std::string_view subject, std::string_view parts,
                            double total) {
    return PositionError::pricing(
        market::finite_valuation(ctx, subject, total,
                                 fmt::format("each {} is finite and their sum leaves the doubles", parts))
            .error());
}

}  // namespace

PositionError Trade::refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const {
    const std::string subject = fmt::format("trade {}'s risk to {}", id_, row.id.debug());
    std::string cause;
    if (ctx.scenario_shocks.empty()) {
        if (auto instrument = resolve(ctx)) cause = outsized_term(**instrument);
    }
    return PositionError::pricing(market::finite_valuation(ctx, subject, row.value, cause).error());
}

std::expected<std::optional<std::pair<double, time::Currency>>, PositionError> Trade::cash_in_window_local(
    const market::MarketContext& ctx, Date from, Date to) const {
    auto instrument = resolve(ctx);
    if (!instrument) return std::unexpected(std::move(instrument.error()));
    auto cash = instrument_cash(**instrument, ctx, from, to);
    if (!cash) return std::unexpected(std::move(cash.error()));
    if (!*cash) return std::optional<std::pair<double, time::Currency>>{};
    auto ccy = instrument_currency(**instrument);
    if (!ccy) return std::unexpected(std::move(ccy.error()));
    return std::optional{std::pair{**cash, *ccy}};
}

void BuiltInstrument::note_reads() {
    fixing_days = products::RateFixingDays::of(instrument);
    const auto* swap = instrument.as<instruments::OvernightIndexedSwap>();
    const auto* leg = swap ? std::get_if<cashflows::OvernightLeg>(&swap->legs.floating().leg()) : nullptr;
    if (leg == nullptr) return;
    if (const auto first = leg->first_observation_date()) {
        overnight_index = &leg->index;
        first_observation = *first;
    }
}

std::expected<void, PositionError> Trade::rolled_prints(const market::MarketContext& source,
                                                       market::MarketContext& rolled, ProjectedRates& rates,
                                                       std::vector<RolledPrint>& out) const {
    // Besides a trade's own prints, any floating leg's past reset that
    // `source` projects must keep the rate it projected, and on a
    // single-curve context every fixing the trade projects is projected off
    // its own curve, so every trade is built then.
    const bool own_prints = rolls_own_prints();
    if (!own_prints && !source.allow_projected_past_resets && !source.single_curve) return {};
    // The cached build, read without touching its count: a roll asks every
    // trade. An overnight swap whose days the roll has looked at already
    // (another swap on its index observing from as far back) has nothing to add.
    const BuiltInstrument* built = cached_in(source);
    if (!own_prints && !source.single_curve && built != nullptr && built->overnight_index != nullptr &&
        rates.overnight_seen_from(built->overnight_index->name, built->first_observation)) {
        return {};
    }
    SharedInstrument held;
    const products::AnyInstrument* instrument = built != nullptr ? &built->instrument : nullptr;
    if (instrument == nullptr) {
        auto resolved = resolve(source);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        held = std::move(*resolved);
        instrument = held.get();
    }
    if (auto ok = projected_prints(*instrument, source, rolled, rates, out); !ok) {
        return std::unexpected(PositionError::pricing(std::move(ok.error())));
    }
    if (!own_prints) return {};
    if (const auto* forward = instrument->as<instruments::BondForward>()) {
        if (auto ok = forward_price_prints(*forward, source, rolled, out); !ok) {
            return std::unexpected(PositionError::pricing(std::move(ok.error())));
        }
        return {};
    }
    if (const auto* swap = instrument->as<instruments::CrossCurrencySwap>()) {
        if (auto ok = swap_prints(*swap, source, rolled, out); !ok) return std::unexpected(position_error(ok.error()));
        return {};
    }
    const auto* swap = instrument->as<instruments::BondTotalReturnSwap>();
    if (swap == nullptr) return {};
    if (auto ok = swap_prints(*swap, source, rolled, out); !ok) return std::unexpected(PositionError::bond_trs(ok.error()));
    return {};
}

struct Book::RollSummary {
    enum class Kind : std::uint8_t {
        Walked,     // asked for its prints
        Overnight,  // an overnight swap: its index's days from `earliest` on are filled for it
        Reads,      // its past fixings are found among `PastReads`
    };
    struct Overnight {
        indices::OvernightIndex index;
        std::string key;  // the index's projection key, as its swaps read it
        Date earliest;    // the first day any of its swaps observes
    };
    // The past fixings the `Reads` trades read on one valuation date, by key
    // as they read it, each day once.
    struct PastReads {
        Date today;
        std::vector<std::pair<std::string, std::vector<Date>>> by_key;
    };
    // Per live trade in booking order.
    std::vector<Kind> kind;
    std::vector<Overnight> overnight;
    // False: two swaps project one index under different keys, so each walks.
    bool usable = true;
    bool reads_counterparties = false;
    // One past the counterparty master stamp every passed-over trade was last
    // found built in (0: none yet).
    mutable std::atomic<std::uint64_t> current_in{0};
    // Those of the latest valuation date a roll asked for.
    mutable std::atomic<std::shared_ptr<const PastReads>> past;
};

struct Book::SingleCurveSummary {
    enum class Kind : std::uint8_t {
        Walked,   // asked for its prints
        Quiet,    // reads no index: lists no print
        Indexed,  // reads the days in `days` of one index, projected as `projections` says
    };
    // An index and what the discount curve its trades project it off is
    // resolved from: their collateral and security.
    struct Projection {
        std::uint32_t index;  // in `indices`
        recipes::CollateralSpec collateral;
        std::optional<std::string> security_id;
    };
    struct Index {
        std::string key;
        Date first;             // no trade reads a day before it
        std::uint32_t horizon;  // a trade's place in `days`: its read_until and publishing days are every trade's
    };
    // Per live trade in booking order.
    std::vector<Kind> kind;
    // Per Indexed trade in booking order.
    std::vector<std::uint32_t> projection_of;
    // Copied from the builds, so a roll reads them side by side.
    std::vector<products::RateFixingDays> days;
    std::vector<Projection> projections;
    std::vector<Index> indices;
    // Each Indexed trade settling its collateral from the counterparty
    // master, by its place in booking order, with the build summarised.
    std::vector<std::pair<std::size_t, const BuiltInstrument*>> settled;
    // One past the counterparty master stamp those builds were last found
    // serving.
    mutable std::atomic<std::uint64_t> current_in{0};
};

namespace {

// The groups of a roll's trades, each trade in the first group whose prints
// agree with its own (the same value for every key and day both hold; an FX
// print compared with the reversed pair's as its inverse), a group's prints
// gathered once per key and day. A trade that reads an index's prints as the
// roll made them agrees with no trade whose print of that index replaces one
// of the roll's by another value. The first group also holds every trade
// without prints, unless its first trade prints off a curve of its own.
// A multi-curve trade lists none of the prints it reads off an index's own
// projection, the roll's and those the roll fills for every reader: a rate
// print it lists is off a curve of its own (a total-return swap's funding
// curve), so only trades listing rate prints of the same indices share a group.
class PrintGroups {
public:
    // The roll's own prints are read from `rolled`'s store as it stands when
    // the groups begin: a roll's shared prints may be written into it on the
    // way, but no trade's print is compared with those. Only a single-curve
    // roll compares with the roll's prints, so only it keeps that store.
    PrintGroups(const market::MarketContext& rolled, bool single_curve)
        : rolled_(single_curve ? rolled.fixings : nullptr), single_curve_(single_curve), groups_(1) {}

    std::uint32_t add(std::vector<RolledPrint>& prints) {
        for (auto& print : prints) normalise(print);
        own_keys(prints);
        std::uint32_t g = 0;
        while (g < groups_.size() && !joins(groups_[g], prints)) ++g;
        if (g == groups_.size()) groups_.emplace_back();
        Group& group = groups_[g];
        if (group.members++ == 0) group.own_keys = incoming_own_;
        take(group, prints);
        return g;
    }
    std::size_t size() const { return groups_.size(); }
    const std::vector<RolledPrint>& prints(std::size_t g) const { return groups_[g].prints; }

private:
    struct Series {
        std::string key;
        std::unordered_map<std::int64_t, double> days;
        bool read_as_rolled = false;  // a trade of the group reads the roll's prints of the key
        bool replaces_roll = false;   // a print of the group replaces one of the roll's by another value
    };
    struct Group {
        std::vector<Series> table;  // few keys a roll
        std::vector<RolledPrint> prints;
        std::vector<std::string> own_keys;  // multi-curve: the indices its trades print off curves of their own
        std::size_t members = 0;

        const Series* series(std::string_view key) const {
            const auto at = std::ranges::find_if(table, [&](const Series& s) { return s.key == key; });
            return at == table.end() ? nullptr : &*at;
        }
        Series& series_for(const std::string& key) {
            const auto at = std::ranges::find_if(table, [&](const Series& s) { return s.key == key; });
            return at != table.end() ? *at : table.emplace_back(Series{key, {}});
        }
    };

    // Whether a rate print replaces the roll's own print of its day by another value.
    bool replaces_roll(const RolledPrint& print) const {
        if (print.kind != RolledPrint::Kind::Rate || !rolled_) return false;
        const auto rolled = rolled_->fixing(print.fixing.index, print.fixing.date);
        return rolled && !same(rolled->value(), print.fixing.value);
    }
    bool joins(const Group& group, const std::vector<RolledPrint>& incoming) const {
        if (group.members != 0 && group.own_keys != incoming_own_) return false;
        return agrees(group, incoming);
    }
    bool agrees(const Group& group, const std::vector<RolledPrint>& incoming) const {
        for (const RolledPrint& print : incoming) {
            const Series* series = group.series(compared_key(print));
            if (series == nullptr) continue;
            if (print.kind == RolledPrint::Kind::Rolled) {
                if (series->replaces_roll) return false;
                continue;
            }
            if (series->read_as_rolled && replaces_roll(print)) return false;
            const auto held = series->days.find(print.fixing.date - Date::min());
            if (held != series->days.end() && !same(held->second, compared_value(print))) return false;
        }
        return true;
    }
    void take(Group& group, std::vector<RolledPrint>& incoming) const {
        for (RolledPrint& print : incoming) {
            Series& series = group.series_for(compared_key(print));
            if (print.kind == RolledPrint::Kind::Rolled) {
                series.read_as_rolled = true;
                continue;
            }
            if (!series.days.try_emplace(print.fixing.date - Date::min(), compared_value(print)).second) continue;
            series.replaces_roll = series.replaces_roll || replaces_roll(print);
            group.prints.push_back(std::move(print));
        }
    }

    // The indices a multi-curve trade prints off curves of its own, sorted.
    void own_keys(const std::vector<RolledPrint>& prints) {
        incoming_own_.clear();
        if (single_curve_) return;
        for (const RolledPrint& print : prints) {
            if (print.kind == RolledPrint::Kind::Rate) incoming_own_.push_back(print.fixing.index);
        }
        std::ranges::sort(incoming_own_);
        incoming_own_.erase(std::unique(incoming_own_.begin(), incoming_own_.end()), incoming_own_.end());
    }

    // An FX print is compared under the pair's key that sorts first.
    void normalise(RolledPrint& print) {
        if (print.kind != RolledPrint::Kind::Fx) return;
        const std::string& key = print.fixing.index;
        auto known = std::ranges::find_if(reversed_, [&](const auto& entry) { return entry.first == key; });
        if (known == reversed_.end()) {
            auto reversed = market::reversed_fx_fixing_key(key);
            reversed_.emplace_back(key, reversed && *reversed < key ? std::move(*reversed) : std::string());
            known = reversed_.end() - 1;
        }
        if (!known->second.empty()) {
            print.compared = known->second;
            print.inverted = true;
        }
    }
    static const std::string& compared_key(const RolledPrint& print) {
        return print.inverted ? print.compared : print.fixing.index;
    }
    static double compared_value(const RolledPrint& print) {
        return print.inverted ? 1.0 / print.fixing.value : print.fixing.value;
    }
    // Two trades' prints of one day agree when they are one number: an FX
    // print and its reversed pair's inverse may differ in the last bits.
    static bool same(double a, double b) { return a == b || std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b)); }

    std::shared_ptr<const market::FixingStore> rolled_;
    bool single_curve_;
    std::vector<Group> groups_;
    std::vector<std::string> incoming_own_;  // the trade being added's
    // Each FX key met, with the reversed pair's key it is compared under (empty: its own).
    std::vector<std::pair<std::string, std::string>> reversed_;
};

// Writes into `rolled` the past prints the trades `summary` passes over
// read, as their walk would: each overnight index's days from the first any
// of its swaps observes on, once, and each other past fixing they read on
// `source`'s date (`reads`) that `rolled` lacks. False, with nothing
// written, when a trade's walk could differ by the trade: an index without
// a projection of its own is projected off each trade's discount curve.
std::expected<bool, PositionError> fill_summarised(const Book::RollSummary& summary,
                                                   const Book::RollSummary::PastReads& reads,
                                                   const market::MarketContext& source,
                                                   market::MarketContext& rolled, ProjectedRates& rates) {
    const Date today = source.valuation_date;
    // The projection of `key`: none when the context refuses it (no trade's
    // walk projects it then); false when it is each trade's discount curve.
    const auto projection = [&](const std::string& key) -> std::optional<std::optional<curves::SharedCurve>> {
        auto pinned = source.resolve_projection_by_index(key);
        if (!pinned) return std::optional<curves::SharedCurve>{};
        if (!*pinned) return std::nullopt;
        return std::optional{std::move(**pinned)};
    };
    std::vector<std::pair<const Book::RollSummary::Overnight*, curves::SharedCurve>> filled;
    for (const auto& overnight : summary.overnight) {
        if (!(overnight.earliest < today)) continue;
        auto curve = projection(overnight.key);
        if (!curve) return false;
        if (*curve) filled.emplace_back(&overnight, std::move(**curve));
    }
    std::vector<std::pair<const std::pair<std::string, std::vector<Date>>*, curves::SharedCurve>> read;
    for (const auto& entry : reads.by_key) {
        auto curve = projection(entry.first);
        if (!curve) return false;
        if (*curve) read.emplace_back(&entry, std::move(**curve));
    }
    const auto refused = [](const market::FixingError& error) {
        return PositionError::pricing(market::PricingError::instrument_undefined(error.display()));
    };
    for (const auto& [overnight, curve] : filled) {
        if (auto ok = rates.fill_overnight_gaps(overnight->index, overnight->key, *curve, overnight->earliest, source,
                                                rolled);
            !ok) {
            return std::unexpected(refused(ok.error()));
        }
    }
    for (const auto& [entry, curve] : read) {
        const auto& [key, days] = *entry;
        for (const Date day : days) {
            if (rolled.fixings->holds(key, day)) continue;
            const auto rate = cashflows::projected_past_fixing(key, day, *curve);
            if (!rate) continue;
            if (auto ok = rolled.fixings_mut().set_synthesized(key, day, rate->value()); !ok) {
                return std::unexpected(refused(ok.error()));
            }
        }
    }
    return true;
}

// The past fixings `summary`'s `Reads` trades read on `source`'s date, kept
// with the summary for the next roll from that date.
std::shared_ptr<const Book::RollSummary::PastReads> past_reads(const Book& book, const Book::RollSummary& summary,
                                                               const market::MarketContext& source) {
    using RollSummary = Book::RollSummary;
    const Date today = source.valuation_date;
    auto known = summary.past.load(std::memory_order_acquire);
    if (known && known->today == today) return known;
    auto reads = std::make_shared<RollSummary::PastReads>();
    reads->today = today;
    std::size_t at = 0;
    for (const Trade& trade : book.trades()) {
        if (summary.kind[at++] != RollSummary::Kind::Reads) continue;
        // Built in `source` (the summary is current there).
        for (products::FixingNeed& need : products::rate_fixings_read(trade.built_record(source)->instrument, today)) {
            if (!(need.date < today)) continue;
            auto entry = std::ranges::find_if(reads->by_key, [&](const auto& e) { return e.first == need.index; });
            if (entry == reads->by_key.end()) entry = reads->by_key.insert(reads->by_key.end(), {std::move(need.index), {}});
            entry->second.push_back(need.date);
        }
    }
    for (auto& [key, days] : reads->by_key) {
        std::ranges::sort(days);
        days.erase(std::unique(days.begin(), days.end()), days.end());
    }
    std::shared_ptr<const RollSummary::PastReads> made = std::move(reads);
    summary.past.store(made, std::memory_order_release);
    return made;
}

// One roll's walk over its trades in booking order: the prints each lists,
// the groups they fall into, and what the roll keeps from trade to trade.
class TradeRoll {
public:
    TradeRoll(const market::MarketContext& source, market::MarketContext rolled, std::size_t count)
        : source_(source), rolled_(std::move(rolled)), groups_(rolled_, source.single_curve), count_(count) {}

    const market::MarketContext& source() const { return source_; }
    market::MarketContext& rolled() { return rolled_; }
    ProjectedRates& rates() { return rates_; }

    // Places the next trade by the prints it lists.
    std::expected<void, PositionError> walk(const Trade& trade) {
        prints_.clear();
        if (auto ok = trade.rolled_prints(source_, rolled_, rates_, prints_); !ok) return ok;
        place(groups_.add(prints_));
        return {};
    }
    // Places the next trade, one that lists no print.
    void place_without_prints() {
        prints_.clear();
        place(groups_.add(prints_));
    }
    // The group of a trade listing `prints`, the trade not placed yet.
    std::uint32_t group_of(std::vector<RolledPrint>& prints) { return groups_.add(prints); }
    // Places the next trade in `group`, the group of the prints it lists.
    void place(std::uint32_t group) {
        // Each trade's group is listed once a trade falls outside the first.
        if (group != 0 && group_of_.empty()) {
            group_of_.reserve(count_);
            group_of_.assign(placed_, 0);
        }
        if (!group_of_.empty()) group_of_.push_back(group);
        ++placed_;
    }

    std::expected<RolledGroups, PositionError> groups() && {
        const auto stored = [](const market::FixingError& error) {
            return PositionError::pricing(market::PricingError::instrument_undefined(error.display()));
        };
        RolledGroups out;
        out.contexts.reserve(groups_.size());
        for (std::size_t g = 1; g < groups_.size(); ++g) out.contexts.push_back(rolled_);
        out.contexts.insert(out.contexts.begin(), std::move(rolled_));
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (auto ok = store_prints(groups_.prints(g), out.contexts[g]); !ok) {
                return std::unexpected(stored(ok.error()));
            }
        }
        if (groups_.size() > 1) out.group_of = std::move(group_of_);
        return out;
    }

private:
    const market::MarketContext& source_;
    market::MarketContext rolled_;
    ProjectedRates rates_;
    PrintGroups groups_;
    std::size_t count_;
    std::vector<std::uint32_t> group_of_;
    std::size_t placed_ = 0;
    std::vector<RolledPrint> prints_;
};

// Places the book's trades by its single-curve summary. A summarised trade
// prints the days it reads that `source` lacks, off its own discount curve;
// when that is the curve the roll printed its index off, only the past ones
// the roll lacks too, the window's being the roll's. Trades reading the same
// of those days under one projection list the same prints, so they fall in
// the same group, found for the first of them; the others cost a look-up.
std::expected<void, PositionError> walk_single_curve(const Book& book, const Book::SingleCurveSummary& summary,
                                                     TradeRoll& roll) {
    using Summary = Book::SingleCurveSummary;
    const market::MarketContext& source = roll.source();
    const Date today = source.valuation_date;
    const Date to = roll.rolled().valuation_date;
    // The days of an index a trade may print, found on the first trade that
    // may print one: those before `to` that `source` lacks and, of those,
    // the ones before `today` the roll lacks too.
    struct IndexDays {
        bool found = false;
        std::vector<Date> lacking;
        std::vector<Date> lacking_rolled;
        Date until_today;
        Date until_to;
    };
    std::vector<IndexDays> index_days(summary.indices.size());
    const auto days_of = [&](std::uint32_t i) -> const IndexDays& {
        IndexDays& days = index_days[i];
        if (days.found) return days;
        days.found = true;
        const Summary::Index& index = summary.indices[i];
        const products::RateFixingDays& horizon = summary.days[index.horizon];
        const calendars::CalendarHandle& published = horizon.published();
        days.until_today = std::min(horizon.read_until(today), today);
        // On a target its index does not publish, the rolled valuation reads
        // the rates still to come as today's, at the prints the roll stores.
        days.until_to = std::min(horizon.read_until(to, indices::RatesRead::WhenStored), to);
        const market::StoredSeries held = source.fixings->series(index.key);
        const market::StoredSeries rolled = roll.rolled().fixings->series(index.key);
        for (Date day = index.first; day < to;) {
            if ((!published || published->is_business_day(day)) && !held.holds(day)) {
                days.lacking.push_back(day);
                if (day < today && !rolled.holds(day)) days.lacking_rolled.push_back(day);
            }
            const auto next = day.add_days(1);
            if (!next) break;
            day = *next;
        }
        return days;
    };
    // What a projection's trades are projected off on this roll, resolved on
    // the first of them, and the group of the trades listing each set of days.
    struct ProjectionRoll {
        bool resolved = false;
        std::optional<curves::SharedCurve> curve;
        bool rolled = false;
        std::map<std::vector<Date>, std::uint32_t> groups;
    };
    std::vector<ProjectionRoll> projections(summary.projections.size());
    std::vector<Date> read;
    std::vector<RolledPrint> prints;
    std::size_t at = 0;
    std::size_t indexed = 0;
    for (const Trade& trade : book.trades()) {
        const Summary::Kind kind = summary.kind[at++];
        if (kind == Summary::Kind::Walked) {
            if (auto ok = roll.walk(trade); !ok) return ok;
            continue;
        }
        if (kind == Summary::Kind::Quiet) {
            roll.place_without_prints();
            continue;
        }
        const std::uint32_t p = summary.projection_of[indexed];
        const products::RateFixingDays& days = summary.days[indexed++];
        const Summary::Projection& projection = summary.projections[p];
        const std::string& key = summary.indices[projection.index].key;
        ProjectionRoll& projected = projections[p];
        if (!projected.resolved) {
            projected.resolved = true;
            // As a valuation on `source` resolves it: no projection of the
            // index's own, the trade's discount curve. The single-curve look-up
            // answers with nothing; it is made so that `source` notes the key as
            // read, as a valuation's look-up notes it.
            (void)source.resolve_projection_by_index(key);
            market::RiskFactors factors;
            factors.collateral = projection.collateral;
            if (projection.security_id) factors.security_id = *projection.security_id;
            if (auto curve = source.resolve_discount_for(factors)) projected.curve = std::move(*curve);
            projected.rolled = projected.curve && roll.rates().rolled_off(source, key, **projected.curve);
        }
        if (!projected.curve) {
            roll.place_without_prints();
            continue;
        }
        read.clear();
        if (!projected.rolled) {
            const IndexDays& index = days_of(projection.index);
            if (!index.lacking.empty()) days.read_among(index.lacking, index.until_to, read);
        } else if (source.allow_projected_past_resets) {
            const IndexDays& index = days_of(projection.index);
            if (!index.lacking_rolled.empty()) days.read_among(index.lacking_rolled, index.until_today, read);
        }
        const auto [group, fresh] = projected.groups.try_emplace(read, 0);
        if (fresh) {
            prints.clear();
            for (const Date day : read) {
                if (const auto rate = roll.rates().rate(*projected.curve, key, day)) {
                    prints.push_back({RolledPrint::Kind::Rate, {key, day, *rate}});
                }
            }
            if (projected.rolled) prints.push_back({RolledPrint::Kind::Rolled, {key, Date(), 0.0}});
            group->second = roll.group_of(prints);
        }
        roll.place(group->second);
    }
    return {};
}

// Places the book's trades in booking order: through the book's summary
// where it tells a trade's prints, else by asking the trade.
std::expected<void, PositionError> walk_book(const Book& book, TradeRoll& roll) {
    const market::MarketContext& source = roll.source();
    if (source.single_curve) {
        if (const auto summary = book.single_curve_summary(source)) return walk_single_curve(book, *summary, roll);
    }
    const Book::RollSummary* summary = nullptr;
    if (source.allow_projected_past_resets && !source.single_curve) summary = book.roll_summary(source);
    if (summary != nullptr) {
        auto filled =
            fill_summarised(*summary, *past_reads(book, *summary, source), source, roll.rolled(), roll.rates());
        if (!filled) return std::unexpected(std::move(filled.error()));
        if (!*filled) summary = nullptr;
    }
    std::size_t at = 0;
    for (const Trade& trade : book.trades()) {
        if (summary != nullptr && summary->kind[at++] != Book::RollSummary::Kind::Walked) {
            roll.place_without_prints();
        } else if (auto ok = roll.walk(trade); !ok) {
            return ok;
        }
    }
    return {};
}

}  // namespace

std::expected<RolledGroups, PositionError> Trade::roll_groups(const market::MarketContext& source,
                                                              market::MarketContext rolled) const {
    TradeRoll roll(source, std::move(rolled), 1);
    if (auto ok = roll.walk(*this); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(roll).groups();
}

std::expected<void, PositionError> Trade::ready_realised_prices(Date from, const market::MarketContext& close,
                                                                market::MarketContext& realised) const {
    // Only a bond forward's delivery and a total-return swap's resets are
    // priced on a close of their own.
    if (!std::holds_alternative<templates::BondTemplate>(product_->template_record) &&
        !std::holds_alternative<templates::TrsTemplate>(product_->template_record)) {
        return {};
    }
    auto instrument = resolve(close);
    if (!instrument) return std::unexpected(std::move(instrument.error()));
    if (const auto* forward = (*instrument)->as<instruments::BondForward>()) {
        if (auto ok = ready_delivery_price(*forward, from, close, realised); !ok) {
            return std::unexpected(PositionError::pricing(std::move(ok.error())));
        }
    } else if (const auto* swap = (*instrument)->as<instruments::BondTotalReturnSwap>()) {
        if (auto ok = ready_return_prices(*swap, from, close, realised); !ok) {
            return std::unexpected(PositionError::bond_trs(ok.error()));
        }
    }
    return {};
}

std::expected<std::vector<IntervalCash>, PositionError> Trade::interval_cash(const market::MarketContext& ctx, Date from,
                                                                            Date to) const {
    auto cash = cash_in_window_local(ctx, from, to);
    if (!cash) return std::unexpected(std::move(cash.error()));
    std::optional<double> amount;
    if (*cash) amount = (*cash)->first;
    return std::vector<IntervalCash>{{id_, amount}};
}

const Trade* Book::find(std::string_view id) const {
    const auto at = list_->slot_of.find(id);
    return at == list_->slot_of.end() ? nullptr : &*list_->slots[at->second];
}

std::expected<void, PositionError> Book::add_trade(Trade trade) {
    if (list_->slot_of.contains(trade.id())) {
        return std::unexpected(PositionError::with_text(PositionError::Kind::DuplicateTradeId, trade.id()));
    }
    TradeList& list = own_list();
    list.slot_of.emplace(trade.id(), list.slots.size());
    list.slots.emplace_back(std::move(trade));
    return {};
}

Book::TradeList& Book::own_list() {
    TradeList& list = core::owned(list_);
    list.roll_summary.store(nullptr, std::memory_order_release);
    list.single_curve.store(nullptr, std::memory_order_release);
    list.parts.store(nullptr, std::memory_order_release);
    return list;
}

void Book::close_up_if_sparse() {
    TradeList& list = *list_;
    const std::size_t live = list.slot_of.size();
    if (list.slots.size() - live <= live) return;
    std::size_t kept = 0;
    for (auto& slot : list.slots) {
        if (!slot) continue;
        list.slot_of.find(slot->id())->second = kept;
        if (&list.slots[kept] != &slot) list.slots[kept] = std::move(slot);
        ++kept;
    }
    list.slots.resize(kept);
}

bool Book::remove_trade(std::string_view id) {
    if (!list_->slot_of.contains(id)) return false;
    TradeList& list = own_list();
    const auto at = list.slot_of.find(id);
    list.slots[at->second].reset();
    list.slot_of.erase(at);
    close_up_if_sparse();
    return true;
}

std::size_t Book::remove_trades(const std::set<std::string, std::less<>>& ids) {
    const bool any =
        std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return list_->slot_of.contains(id); });
    if (!any) return 0;
    TradeList& list = own_list();
    std::size_t removed = 0;
    for (const std::string& id : ids) {
        const auto at = list.slot_of.find(id);
        if (at == list.slot_of.end()) continue;
        list.slots[at->second].reset();
        list.slot_of.erase(at);
        ++removed;
    }
    close_up_if_sparse();
    return removed;
}

std::expected<ForwardPass, PositionError> Book::forward(const market::MarketContext& ctx) const {
    return forward_reusing(ctx, PassReuse{});
}

std::expected<ForwardPass, PositionError> Book::forward_reusing(const market::MarketContext& ctx,
                                                                const PassReuse& reuse) const {
    auto pass = compiled_forward(trades(), reporting_ccy, ctx, Rows::kept, &reuse);
    if (!pass) return pass;
    if (!std::isfinite(pass->total.value())) {
        return std::unexpected(refused_total(ctx, fmt::format("book {}'s total", name), "trade", pass->total.value()));
    }
    return pass;
}

PositionError Book::refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const {
    if (auto refused = first_refused(trades(), ctx)) return std::move(*refused);
    return refused_sum(ctx, "book " + name, row);
}

std::expected<RolledGroups, PositionError> Book::roll_groups(const market::MarketContext& source,
                                                             market::MarketContext rolled) const {
    TradeRoll roll(source, std::move(rolled), trades().size());
    if (auto ok = walk_book(*this, roll); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(roll).groups();
}

const Book::RollSummary* Book::roll_summary(const market::MarketContext& source) const {
    const TradeList& list = *list_;
    const std::uint64_t stamp = source.counterparties->stamp();
    // A trade settling its collateral from the counterparty master is passed
    // over only while the build serving `source` is cached, as its walk
    // would read that build.
    const auto current = [&](const RollSummary& summary) {
        if (!summary.reads_counterparties || summary.current_in.load(std::memory_order_acquire) == stamp + 1) {
            return true;
        }
        std::size_t at = 0;
        for (const Trade& trade : trades()) {
            if (summary.kind[at++] != RollSummary::Kind::Walked && trade.reads_counterparties() &&
                trade.built_record(source) == nullptr) {
                return false;
            }
        }
        summary.current_in.store(stamp + 1, std::memory_order_release);
        return true;
    };
    if (auto known = list.roll_summary.load(std::memory_order_acquire)) {
        return known->usable && current(*known) ? known.get() : nullptr;
    }
    auto summary = std::make_shared<RollSummary>();
    summary->kind.reserve(trades().size());
    for (const Trade& trade : trades()) {
        RollSummary::Kind kind = RollSummary::Kind::Walked;
        if (trade.rolls_own_prints() || trade.depends_on_market()) {
            summary->kind.push_back(kind);
            continue;
        }
        const BuiltInstrument* built = trade.built_record(source);
        // A trade not built yet leaves the summary for a later roll.
        if (built == nullptr) return nullptr;
        const auto* swap = built->instrument.as<instruments::OvernightIndexedSwap>();
        if (swap == nullptr || !std::holds_alternative<cashflows::OvernightLeg>(swap->legs.floating().leg())) {
            kind = RollSummary::Kind::Reads;
        } else if (built->overnight_index != nullptr && built->overnight_index->fixing_calendar) {
            const auto factors = built->instrument.risk_factors();
            if (factors && factors->projection_index) {
                const std::string_view key = *factors->projection_index;
                const std::string& name = built->overnight_index->name;
                auto& overnight = summary->overnight;
                auto known = std::ranges::find_if(overnight, [&](const auto& o) { return o.index.name == name; });
                if (known == overnight.end()) {
                    overnight.push_back({*built->overnight_index, std::string(key), built->first_observation});
                } else if (known->key != key) {
                    summary->usable = false;
                } else {
                    known->earliest = std::min(known->earliest, built->first_observation);
                }
                kind = RollSummary::Kind::Overnight;
            }
        }
        if (kind != RollSummary::Kind::Walked) {
            summary->reads_counterparties = summary->reads_counterparties || trade.reads_counterparties();
        }
        summary->kind.push_back(kind);
    }
    summary->current_in.store(stamp + 1, std::memory_order_relaxed);
    std::shared_ptr<const RollSummary> made = std::move(summary);
    std::shared_ptr<const RollSummary> earlier;
    // Another thread's summary of the same trades is as good.
    if (!list.roll_summary.compare_exchange_strong(earlier, made)) made = std::move(earlier);
    return made->usable && current(*made) ? made.get() : nullptr;
}

std::shared_ptr<const Book::SingleCurveSummary> Book::single_curve_summary(const market::MarketContext& source) const {
    using Summary = SingleCurveSummary;
    const TradeList& list = *list_;
    const std::uint64_t stamp = source.counterparties->stamp();
    if (auto known = list.single_curve.load(std::memory_order_acquire)) {
        if (known->current_in.load(std::memory_order_acquire) == stamp + 1) return known;
        // A trade settling its collateral from the counterparty master is
        // summarised under the collateral of the build that served: the
        // summary serves another master while each such build is the one
        // serving there.
        auto settled = known->settled.begin();
        std::size_t at = 0;
        for (const Trade& trade : trades()) {
            if (settled == known->settled.end()) break;
            if (settled->first != at++) continue;
            if (trade.built_record(source) != settled->second) break;
            ++settled;
        }
        if (settled == known->settled.end()) {
            known->current_in.store(stamp + 1, std::memory_order_release);
            return known;
        }
    }
    auto summary = std::make_shared<Summary>();
    summary->kind.reserve(trades().size());
    std::size_t at = 0;
    for (const Trade& trade : trades()) {
        const std::size_t place = at++;
        Summary::Kind& kind = summary->kind.emplace_back(Summary::Kind::Walked);
        if (trade.rolls_own_prints() || trade.depends_on_market()) continue;
        const BuiltInstrument* built = trade.built_record(source);
        // A trade not built yet leaves the summary for a later roll.
        if (built == nullptr) return nullptr;
        const products::AnyInstrument& instrument = built->instrument;
        // Options on swaps and the swaps of more than one curve project as
        // their own walk says.
        if (instrument.as<instruments::EuropeanSwaption>() != nullptr ||
            instrument.as<instruments::BermudanSwaption>() != nullptr ||
            instrument.as<instruments::BondTotalReturnSwap>() != nullptr ||
            instrument.as<instruments::CrossCurrencySwap>() != nullptr) {
            continue;
        }
        const auto factors = instrument.risk_factors();
        if (!factors || !factors->projection_index) {
            kind = Summary::Kind::Quiet;
            continue;
        }
        const auto& days = built->fixing_days;
        if (!days) continue;
        auto index =
            std::ranges::find_if(summary->indices, [&](const Summary::Index& i) { return i.key == days->index(); });
        if (index == summary->indices.end()) {
            index = summary->indices.insert(
                summary->indices.end(),
                Summary::Index{days->index(), Date::max(), static_cast<std::uint32_t>(summary->days.size())});
        } else if (!summary->days[index->horizon].same_horizon(*days)) {
            continue;
        }
        if (const auto first = days->first()) index->first = std::min(index->first, *first);
        const auto index_at = static_cast<std::uint32_t>(index - summary->indices.begin());
        const auto security = factors->security_id;
        auto projection = std::ranges::find_if(summary->projections, [&](const Summary::Projection& p) {
            return p.index == index_at && p.collateral == factors->collateral &&
                   (p.security_id ? security && *security == *p.security_id : !security);
        });
        if (projection == summary->projections.end()) {
            projection = summary->projections.insert(
                summary->projections.end(),
                Summary::Projection{index_at, factors->collateral,
                                    security ? std::optional<std::string>(*security) : std::nullopt});
        }
        summary->projection_of.push_back(static_cast<std::uint32_t>(projection - summary->projections.begin()));
        summary->days.push_back(*days);
        if (trade.reads_counterparties()) summary->settled.emplace_back(place, built);
        kind = Summary::Kind::Indexed;
    }
    summary->current_in.store(stamp + 1, std::memory_order_relaxed);
    std::shared_ptr<const Summary> made = std::move(summary);
    list.single_curve.store(made, std::memory_order_release);
    return made;
}

Book Book::part(std::span<const std::uint32_t> group_of, std::size_t& at, std::uint32_t group) const {
    Book part(name, reporting_ccy);
    for (const Trade& trade : trades()) {
        if (at < group_of.size() && group_of[at] == group) (void)part.add_trade(trade);
        ++at;
    }
    return part;
}

// A roll of the same trades from the same market groups them alike each
// time: their parts are kept, by group, for the next.
struct Book::GroupedParts {
    std::string name;
    std::string reporting_ccy;
    std::vector<std::uint32_t> group_of;
    std::vector<std::shared_ptr<const Book>> parts;  // by group, none until made
};

// Theta, the explain and a scenario's rolls of one book each split it their
// own way: the latest few groupings are kept, so calls that take turns do not
// build each other's parts again.
struct Book::KeptGroupings {
    static constexpr std::size_t kKept = 8;
    std::vector<std::shared_ptr<const GroupedParts>> latest;  // the most recently used first
};

std::shared_ptr<const Valuable> Book::group_part(std::span<const std::uint32_t> group_of, std::uint32_t group) const {
    const TradeList& list = *list_;
    const auto kept = list.parts.load(std::memory_order_acquire);
    std::shared_ptr<const GroupedParts> made;
    if (kept) {
        for (const auto& grouping : kept->latest) {
            if (grouping->name == name && grouping->reporting_ccy == reporting_ccy &&
                std::ranges::equal(grouping->group_of, group_of)) {
                made = grouping;
                break;
            }
        }
    }
    if (made && group < made->parts.size() && made->parts[group]) return made->parts[group];
    std::size_t at = 0;
    auto grouped = std::make_shared<const Book>(part(group_of, at, group));
    auto next = made ? std::make_shared<GroupedParts>(*made)
                     : std::make_shared<GroupedParts>(
                           GroupedParts{name, reporting_ccy, {group_of.begin(), group_of.end()}, {}});
    if (next->parts.size() <= group) next->parts.resize(group + 1);
    next->parts[group] = grouped;
    auto groupings = std::make_shared<KeptGroupings>();
    groupings->latest.push_back(std::move(next));
    if (kept) {
        for (const auto& grouping : kept->latest) {
            if (groupings->latest.size() == KeptGroupings::kKept) break;
            if (grouping != made) groupings->latest.push_back(grouping);
        }
    }
    list.parts.store(std::move(groupings), std::memory_order_release);
    return grouped;
}

std::expected<void, PositionError> Book::ready_realised_prices(Date from, const market::MarketContext& close,
                                                               market::MarketContext& realised) const {
    for (const Trade& trade : trades()) {
        if (auto ok = trade.ready_realised_prices(from, close, realised); !ok) return ok;
    }
    return {};
}

std::expected<ActiveReal, PositionError> Book::npv(const market::MarketContext& ctx) const {
    // The total alone: no row per trade.
    auto pass = compiled_forward(trades(), reporting_ccy, ctx, Rows::dropped);
    if (!pass) return std::unexpected(std::move(pass.error()));
    if (!std::isfinite(pass->total.value())) {
        return std::unexpected(refused_total(ctx, fmt::format("book {}'s total", name), "trade", pass->total.value()));
    }
    return pass->total;
}

std::expected<std::vector<IntervalCash>, PositionError> Book::interval_cash(const market::MarketContext& ctx, Date from,
                                                                           Date to) const {
    auto reporting = currency(reporting_ccy);
    if (!reporting) return std::unexpected(std::move(reporting.error()));
    std::vector<IntervalCash> rows;
    const LiveTrades live = trades();
    rows.reserve(live.size());
    for (const Trade& trade : live) {
        auto cash = trade.cash_in_window_local(ctx, from, to);
        if (!cash) return std::unexpected(std::move(cash.error()));
        std::optional<double> amount;
        if (*cash) {
            auto [local, ccy] = **cash;
            amount = local;
            if (ccy != *reporting) {
                auto converted = ctx.fx.convert(local, ccy, *reporting);
                if (!converted) return std::unexpected(PositionError::fx(std::move(converted.error())));
                amount = converted->value();
            }
        }
        rows.push_back({trade.id(), amount});
    }
    return rows;
}

namespace {

std::expected<ForwardPass, PositionError> portfolio_pass(std::span<const Book> books, const market::MarketContext& ctx,
                                                         Rows rows, const PassReuse* reuse = nullptr) {
    // The books before one in another currency are valued (and their
    // failures reported) before the mixture is refused.
    std::vector<LiveTrades> same;
    for (const Book& book : books) {
        if (book.reporting_ccy != books.front().reporting_ccy) break;
        same.emplace_back(book.trades());
    }
    if (same.empty()) return ForwardPass{ActiveReal(0.0), {}};
    auto pass = compiled_forward(std::span<const LiveTrades>(same), books.front().reporting_ccy, ctx, rows, reuse);
    if (!pass) return pass;
    if (!std::isfinite(pass->total.value())) {
        // A book whose own total leaves the doubles is named; else the
        // books' sum did.
        for (std::size_t b = 0; b < same.size(); ++b) {
            auto book_total = books[b].npv(ctx);
            if (!book_total) return std::unexpected(std::move(book_total.error()));
        }
        std::string names;
        for (std::size_t b = 0; b < same.size(); ++b) names += (b == 0 ? "" : ", ") + books[b].name;
        return std::unexpected(
            refused_total(ctx, fmt::format("the portfolio's total (books {})", names), "book", pass->total.value()));
    }
    if (same.size() < books.size()) {
        return std::unexpected(
            PositionError::mixed_base_currency(books.front().reporting_ccy, books[same.size()].reporting_ccy));
    }
    return pass;
}

}  // namespace

std::expected<ForwardPass, PositionError> Portfolio::forward(const market::MarketContext& ctx) const {
    return portfolio_pass(books, ctx, Rows::kept);
}

std::expected<ForwardPass, PositionError> Portfolio::forward_reusing(const market::MarketContext& ctx,
                                                                     const PassReuse& reuse) const {
    return portfolio_pass(books, ctx, Rows::kept, &reuse);
}

PositionError Portfolio::refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const {
    for (const Book& book : books) {
        if (auto refused = first_refused(book.trades(), ctx)) return std::move(*refused);
    }
    return refused_sum(ctx, "the portfolio", row);
}

std::expected<RolledGroups, PositionError> Portfolio::roll_groups(const market::MarketContext& source,
                                                                  market::MarketContext rolled) const {
    std::size_t count = 0;
    for (const Book& book : books) count += book.trades().size();
    TradeRoll roll(source, std::move(rolled), count);
    for (const Book& book : books) {
        if (auto ok = walk_book(book, roll); !ok) return std::unexpected(std::move(ok.error()));
    }
    return std::move(roll).groups();
}

std::shared_ptr<const Valuable> Portfolio::group_part(std::span<const std::uint32_t> group_of,
                                                      std::uint32_t group) const {
    // Each book's part is the one the book keeps for its share of the
    // grouping, so a portfolio rolled again the same way copies no trade.
    auto part = std::make_shared<Portfolio>();
    std::size_t at = 0;
    part->books.reserve(books.size());
    for (const Book& book : books) {
        const std::size_t from = std::min(at, group_of.size());
        at += book.trades().size();
        const auto kept = book.group_part(group_of.subspan(from, std::min(at, group_of.size()) - from), group);
        part->books.push_back(static_cast<const Book&>(*kept));
    }
    return part;
}

std::expected<void, PositionError> Portfolio::ready_realised_prices(Date from, const market::MarketContext& close,
                                                                    market::MarketContext& realised) const {
    for (const Book& book : books) {
        if (auto ok = book.ready_realised_prices(from, close, realised); !ok) return ok;
    }
    return {};
}

std::expected<ActiveReal, PositionError> Portfolio::npv(const market::MarketContext& ctx) const {
    auto pass = portfolio_pass(books, ctx, Rows::dropped);
    if (!pass) return std::unexpected(std::move(pass.error()));
    return pass->total;
}

std::expected<std::vector<IntervalCash>, PositionError> Portfolio::interval_cash(const market::MarketContext& ctx,
                                                                                Date from, Date to) const {
    std::vector<IntervalCash> rows;
    for (const auto& book : books) {
        auto cash = book.interval_cash(ctx, from, to);
        if (!cash) return std::unexpected(std::move(cash.error()));
        for (auto& row : *cash) rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace zadezozad::analytics
