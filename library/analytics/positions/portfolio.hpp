// A portfolio: books that share one reporting currency, valued in book
// order in one pass. Reads the book.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "analytics/positions/book.hpp"

namespace zadezozad::analytics {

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
