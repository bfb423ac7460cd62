// A book's list of trades, edited copy-on-write, its passes and the parts
// rolls split it into, kept by grouping.
#include "analytics/positions/book.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analytics/compiled/compiled_pass.hpp"
#include "core/copy_on_write.hpp"
#include "analytics/positions/risk_refusals.hpp"

namespace zadezozad::analytics {

// Returns null for an unbooked id. A found slot is dereferenced unchecked because removals empty a
// slot and erase its id together, so each id in slot_of points at a filled slot.
const Trade* Book::find(std::string_view id) const {
    const auto at = list_->slot_of.find(id);
    return at == list_->slot_of.end() ? nullptr : &*list_->slots[at->second];
}

// The duplicate check runs on the list as it stands, before own_list, so a refusal neither copies
// a shared list nor drops the kept summaries and parts.
std::expected<void, PositionError> Book::add_trade(Trade trade) {
    if (list_->slot_of.contains(trade.id())) {
        return std::unexpected(PositionError::with_text(PositionError::Kind::DuplicateTradeId, trade.id()));
    }
    TradeList& list = own_list();
    // The index is the slot the trade is about to take, and the id is read here because the next
    // line moves the trade away.
    list.slot_of.emplace(trade.id(), list.slots.size());
    list.slots.emplace_back(std::move(trade));
    return {};
}

// Every edit goes through here first. A list that needed no copy still carries summaries and parts
// made from the trades before the edit, so all three are cleared.
Book::TradeList& Book::own_list() {
    TradeList& list = core::owned(list_);
    list.roll_summary.store(nullptr, std::memory_order_release);
    list.single_curve.store(nullptr, std::memory_order_release);
    list.parts.store(nullptr, std::memory_order_release);
    return list;
}

// Writes to list_ directly, so callers must have taken their own list beforehand. Booking order
// survives because trades only move towards the front.
void Book::close_up_if_sparse() {
    TradeList& list = *list_;
    const std::size_t live = list.slot_of.size();
    // With 10 slots, 5 live trades leave 5 empty and nothing moves; at 4 live, 6 empty slots
    // outnumber them and the list closes up to 4.
    if (list.slots.size() - live <= live) return;
    std::size_t kept = 0;
    for (auto& slot : list.slots) {
        if (!slot) continue;
        // The id is read from the slot before the move below empties it of its value.
        list.slot_of.find(slot->id())->second = kept;
        // A trade already in place is not moved onto itself. A moved-from slot still counts as
        // filled, but a later trade overwrites it or the resize cuts it off.
        if (&list.slots[kept] != &slot) list.slots[kept] = std::move(slot);
        ++kept;
    }
    list.slots.resize(kept);
}

bool Book::remove_trade(std::string_view id) {
    if (!list_->slot_of.contains(id)) return false;
    TradeList& list = own_list();
    // Looked up again after own_list, since an iterator into a shared list would not belong to the
    // copy being edited.
    const auto at = list.slot_of.find(id);
    list.slots[at->second].reset();
    list.slot_of.erase(at);
    close_up_if_sparse();
    return true;
}

// Unknown ids are passed over, and when none is booked the list is neither copied nor cleared.
// Closing up waits until the end, so slots are compacted at most once per call.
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
    // A NaN or infinite total is turned into an error here, so a pass that is returned has a
    // finite total.
    if (!std::isfinite(pass->total.value())) {
        return std::unexpected(refused_total(ctx, fmt::format("book {}'s total", name), "trade", pass->total.value()));
    }
    return pass;
}

// Looks first for a single trade that is refused by itself; only when there is none is the refusal
// put on the book's sum.
PositionError Book::refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const {
    if (auto refused = first_refused(trades(), ctx)) return std::move(*refused);
    return refused_sum(ctx, "book " + name, row);
}

// The position advances for every live trade, chosen or not, so several books can share one
// group_of: after a book of 3 trades, the next reads from entry 3. For {0, 1, 0} and group 0, the
// first and third trades are taken. Trades past the end of group_of are left out.
Book Book::part(std::span<const std::uint32_t> group_of, std::size_t& at, std::uint32_t group) const {
    Book part(name, reporting_ccy);
    for (const Trade& trade : trades()) {
        // The result can be dropped because ids are already distinct within the book, so no
        // duplicate arises.
        if (at < group_of.size() && group_of[at] == group) (void)part.add_trade(trade);
        ++at;
    }
    return part;
}

// A roll of the same trades from the same market groups them alike each
// time: their parts are kept, by group, for the next.
struct Book::GroupedParts {
    // Name and currency are public fields that can change without own_list clearing the parts, so
    // they are kept to be matched along with the grouping.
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

// Finds a kept grouping equal in name, currency and groups, and returns its part if already made.
// Otherwise it builds the part and publishes a new set of groupings. Published sets are not
// altered, so concurrent readers keep a consistent one; if two calls store at once, the last wins
// and a lost part is simply built again.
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
    // Extends a copy of the matching grouping, which shares the parts already made.
    auto next = made ? std::make_shared<GroupedParts>(*made)
                     : std::make_shared<GroupedParts>(
                           GroupedParts{name, reporting_ccy, {group_of.begin(), group_of.end()}, {}});
    // Parts are sized on demand: asking an empty grouping for group 3 makes four entries, the
    // first three null.
    if (next->parts.size() <= group) next->parts.resize(group + 1);
    next->parts[group] = grouped;
    auto groupings = std::make_shared<KeptGroupings>();
    groupings->latest.push_back(std::move(next));
    if (kept) {
        for (const auto& grouping : kept->latest) {
            if (groupings->latest.size() == KeptGroupings::kKept) break;
            // The grouping just extended is skipped, as its replacement already stands first. A
            // ninth distinct grouping pushes out the last of eight.
            if (grouping != made) groupings->latest.push_back(grouping);
        }
    }
    list.parts.store(std::move(groupings), std::memory_order_release);
    return grouped;
}

// Stops at the first trade that fails, by which time earlier trades have already been given
// realised to work on.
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
    // Resolved before the walk, so an unusable reporting currency is an error even for an empty
    // book.
    auto reporting = currency(reporting_ccy);
    if (!reporting) return std::unexpected(std::move(reporting.error()));
    std::vector<IntervalCash> rows;
    const LiveTrades live = trades();
    rows.reserve(live.size());
    for (const Trade& trade : live) {
        auto cash = trade.cash_in_window_local(ctx, from, to);
        if (!cash) return std::unexpected(std::move(cash.error()));
        // Stays empty when the trade reports no cash, yet its row is still added, giving one row
        // per live trade in booking order.
        std::optional<double> amount;
        if (*cash) {
            auto [local, ccy] = **cash;
            amount = local;
            // Cash already in the reporting currency skips conversion and so needs no rate from
            // the context.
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

}  // namespace zadezozad::analytics
