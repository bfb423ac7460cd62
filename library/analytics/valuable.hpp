#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analytics/position_error.hpp"
#include "core/active_real.hpp"
#include "market/market_context.hpp"
#include "market/market_input_id.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::analytics {

// One trade's row of a forward pass: its NPV in its own currency and in the
// container's reporting currency.
struct TradeAttribution {
    TradeId trade_id;
    ActiveReal npv_local;
    ActiveReal npv_base;
    time::Currency ccy;
};

// The total of a forward pass in the reporting currency, with its rows in
// book order then trade order.
struct ForwardPass {
    ActiveReal total;
    std::vector<TradeAttribution> rows;
};

// A trade's realised cash in a window, in the reporting currency; none when
// the trade's instrument is not covered.
struct IntervalCash {
    TradeId trade_id;
    std::optional<double> amount;
    friend bool operator==(const IntervalCash&, const IntervalCash&) = default;
};

// A roll of a container: one rolled context per group of its trades whose
// own prints (the fixings each reads in the rolled window that the roll of
// the context cannot give, at the value the base gave them for that trade)
// agree, each holding its group's prints. Every trade is valued on its
// group's context, so it reads its own prints whatever else is booked.
struct RolledGroups {
    std::vector<market::MarketContext> contexts;
    // The group of each trade in booking order (a portfolio's book by book);
    // empty when there is one group.
    std::vector<std::uint32_t> group_of;
};

// What a pass may take over from the pass before it on a context that
// differs in a few curves, per trade in booking order. A trade marked in
// `keep` keeps its row of `previous` instead of being valued again: the
// caller knows it reads nothing that changed. The pass may take the rows out
// of `previous` (they are the caller's to drop), so a kept row is never
// copied; a `keep` or `previous` of another size keeps none. Where `reads` is given, each trade valued one
// by one notes there the curve keys its valuation asked for, and each swap of
// the compiled tables the keys its discount and projection curves resolve
// through (none: a single-name CDS of the compiled tables, whose reads are
// not known). The swaps of one route share one list of keys, so a caller
// checks each list once however many trades hold it.
using CurveKeys = std::shared_ptr<const std::vector<std::string>>;
struct PassReuse {
    std::span<const std::uint8_t> keep;
    std::vector<TradeAttribution>* previous = nullptr;
    std::vector<CurveKeys>* reads = nullptr;
};

// What valuation results hold of a trade, book or portfolio: it prices
// itself forward in a context (recorded when a tape is active, plain
// otherwise) and reports its realised cash in a window.
class Valuable {
public:
    virtual ~Valuable() = default;
    virtual std::expected<ForwardPass, PositionError> forward(const market::MarketContext& ctx) const = 0;
    // The forward pass's total alone, to the last bit and recorded alike,
    // for a caller that reads no row.
    virtual std::expected<ActiveReal, PositionError> forward_total(const market::MarketContext& ctx) const {
        auto pass = forward(ctx);
        if (!pass) return std::unexpected(std::move(pass.error()));
        return pass->total;
    }
    // The forward pass on `ctx`, untaped, taking over what `reuse` allows; the
    // same total and rows to the last bit as `forward`.
    virtual std::expected<ForwardPass, PositionError> forward_reusing(const market::MarketContext& ctx,
                                                                      const PassReuse& /*reuse*/) const {
        return forward(ctx);
    }
    virtual std::expected<std::vector<IntervalCash>, PositionError> interval_cash(const market::MarketContext& ctx,
                                                                                 Date from, Date to) const = 0;
    // An immutable copy sharing what the container shares (builders, cached
    // instruments): the snapshot a valuation result keeps.
    virtual std::shared_ptr<const Valuable> snapshot() const = 0;
    // The groups of a roll of `source` to `rolled`'s date: each trade's own
    // prints, the fixings it reads in the rolled window that no roll of a
    // context gives for it (a bond's reset prices, FX resets, projected
    // resets), at the value `source` gives them for that trade; synthesized,
    // never over a published one. Trades whose prints agree share a group,
    // so a container whose trades all agree rolls one context.
    virtual std::expected<RolledGroups, PositionError> roll_groups(const market::MarketContext& /*source*/,
                                                                   market::MarketContext rolled) const {
        return RolledGroups{{std::move(rolled)}, {}};
    }
    // The container of the trades of `group` alone, in booking order.
    virtual std::shared_ptr<const Valuable> group_part(std::span<const std::uint32_t> /*group_of*/,
                                                       std::uint32_t /*group*/) const {
        return snapshot();
    }
    // Readies in `realised`, the market the window (from, close date]'s cash
    // is read from, the prices the container's trades fix inside the window,
    // each on its own close: `close`'s for its date (a bond forward
    // delivering then), the price published for an earlier day. Nothing for a
    // container without such trades.
    virtual std::expected<void, PositionError> ready_realised_prices(Date /*from*/,
                                                                     const market::MarketContext& /*close*/,
                                                                     market::MarketContext& /*realised*/) const {
        return {};
    }
    // The refusal of `row`, a sensitivity of the container's recorded
    // valuation on `ctx` that is not finite: it names the trade behind it and
    // what carried it out of the doubles (the context's shocks, a term of the
    // trade), or, when every trade's own risk is finite, the container and
    // their sum. Asked only for a refusal, so a container may value its
    // trades one by one to find the one to name.
    virtual PositionError refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const;
};

// The forward pass as plain numbers: the total and (trade id, npv_base) per row.
std::expected<std::pair<double, std::vector<std::pair<TradeId, double>>>, PositionError> forward_values(
    const Valuable& container, const market::MarketContext& ctx);

// forward_values on a copy of `ctx` that notes what the valuation reads, with
// the keys noted (CurveKeysRead): noted even when the pass fails, up to the
// first input it misses.
std::pair<std::expected<std::pair<double, std::vector<std::pair<TradeId, double>>>, PositionError>,
          std::set<std::string>>
forward_values_reading(const Valuable& container, const market::MarketContext& ctx);

// The containers a roll's groups value, one per group: the container itself
// when there is one.
struct GroupParts {
    std::vector<std::shared_ptr<const Valuable>> owned;
    std::vector<const Valuable*> parts;
};
GroupParts group_parts(const Valuable& container, const RolledGroups& groups);

// Rows given group by group (each in booking order) put back in the
// container's booking order.
template <class Row>
std::vector<Row> in_booking_order(std::span<const std::uint32_t> group_of, std::vector<std::vector<Row>> by_group) {
    if (by_group.size() == 1) return std::move(by_group.front());
    std::vector<std::size_t> next(by_group.size(), 0);
    std::vector<Row> rows;
    rows.reserve(group_of.size());
    for (const std::uint32_t g : group_of) {
        if (g < by_group.size() && next[g] < by_group[g].size()) rows.push_back(std::move(by_group[g][next[g]++]));
    }
    return rows;
}

// Groups made within groups: `by_group[g]` is the roll of group g of
// `group_of` (its own group_of over that group's trades in booking order),
// and each of its groups becomes one of the result, in order.
RolledGroups regrouped(std::span<const std::uint32_t> group_of, std::vector<RolledGroups> by_group);

// The forward pass of a rolled container: each group's trades on its
// context, the rows in booking order and the total the groups' sum.
std::expected<ForwardPass, PositionError> forward_in_groups(const Valuable& container, const RolledGroups& groups);
// The same over parts already made for the groups (see group_parts).
std::expected<ForwardPass, PositionError> forward_in_groups(const GroupParts& parts, const RolledGroups& groups);

// The pass of a container over a roll's groups from each group's own pass
// (in group order): the total the groups' sum, the rows in booking order.
ForwardPass joined_groups(std::vector<ForwardPass> passes, std::span<const std::uint32_t> group_of);

// A pass's total and each trade's value, in booking order, as plain numbers.
std::pair<double, std::vector<std::pair<TradeId, double>>> plain_values(ForwardPass pass);
// The same of the groups' passes joined (see joined_groups), which stay as
// they are.
std::pair<double, std::vector<std::pair<TradeId, double>>> plain_values(std::span<const ForwardPass> passes,
                                                                        std::span<const std::uint32_t> group_of);

// A reporting-currency text as a currency, or `Currency` naming the text.
std::expected<time::Currency, PositionError> currency(std::string_view text);

}  // namespace zadezozad::analytics
