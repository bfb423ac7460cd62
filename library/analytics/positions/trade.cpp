// A trade: its build and the reuse of builds across contexts, its valuation
// and risk refusals, its cash in a window and its realised prices. Reads the
// compiled pass, the instrument analytics and the products floor.
#include "analytics/positions/trade.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "analytics/instrument_cash.hpp"
#include "analytics/instrument_risk.hpp"
#include "analytics/rolled_fixings.hpp"
#include "cashflows/any_cashflow.hpp"
#include "core/debug_f64.hpp"
#include "core/panic.hpp"
#include "instruments/credit/cds/cds_grid.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"
#include "market/finite_valuation.hpp"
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

}  // namespace zadezozad::analytics
