#pragma once

#include <expected>
#include <memory>
#include <optional>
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
    virtual std::expected<std::vector<IntervalCash>, PositionError> interval_cash(const market::MarketContext& ctx,
                                                                                 Date from, Date to) const = 0;
    // An immutable copy sharing what the container shares (builders, cached
    // instruments): the snapshot a valuation result keeps.
    virtual std::shared_ptr<const Valuable> snapshot() const = 0;
    // Writes into `rolled`, a roll of `source` to a later date, the fixings
    // the container's trades read in the rolled window that no roll of a
    // context can give on its own (a bond's reset prices), as `source`
    // forwards them; synthesized, never over a published one. A container
    // without such trades writes nothing and reads nothing.
    virtual std::expected<void, PositionError> synthesize_rolled_fixings(const market::MarketContext& /*source*/,
                                                                         market::MarketContext& /*rolled*/) const {
        return {};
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

// A reporting-currency text as a currency, or `Currency` naming the text.
std::expected<time::Currency, PositionError> currency(std::string_view text);

}  // namespace zadezozad::analytics
