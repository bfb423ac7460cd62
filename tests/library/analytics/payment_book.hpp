#pragma once

// A book of single payments priced through the market context: small enough
// to check by hand, and it reads every kind of input a book's risk pass
// touches (discount pillars, FX translation, a stored fixing).

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analytics/forward_pass.hpp"
#include "market/market_context.hpp"

namespace zadezozad::analytics::testing {

using market::MarketContext;
using recipes::CollateralSpec;

inline Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

inline const Date kReset = ymd(2026, 1, 5);

// A position paying notional x (1 + fixing) at `pay` in its currency,
// discounted on that currency's cash curve: enough to read every kind of
// input a book's risk pass touches.
struct Payment {
    std::string id;
    std::string ccy;
    double notional;
    Date pay;
    bool fixed_on_reset = false;
    bool fails = false;
};

inline PricedTrade price(const Payment& p, const MarketContext& ctx) {
    if (p.fails) return std::unexpected(PositionError::pricing(market::PricingError::keyed(market::PricingError::Kind::MissingProjection, p.id)));
    auto curve = ctx.resolve_discount(CollateralSpec::cash(p.ccy));
    if (!curve) return std::unexpected(PositionError::pricing(std::move(curve.error())));
    ActiveReal amount(p.notional);
    if (p.fixed_on_reset) amount = amount * (ActiveReal(1.0) + *ctx.fixings->fixing("SOFR", kReset));
    return std::pair{amount * (*curve)->discount(p.pay), time::Currency::from_str(p.ccy).value()};
}

class PaymentBook final : public Valuable {
public:
    PaymentBook(std::string ccy, std::vector<Payment> trades) : reporting_ccy(std::move(ccy)), trades_(std::move(trades)) {}
    std::expected<ForwardPass, PositionError> forward(const MarketContext& ctx) const override {
        return book_forward(std::span<const Payment>(trades_), reporting_ccy, ctx, price, [](const Payment& p) { return p.id; });
    }
    std::expected<std::vector<IntervalCash>, PositionError> interval_cash(const MarketContext&, Date, Date) const override {
        return std::vector<IntervalCash>{};
    }
    std::shared_ptr<const Valuable> snapshot() const override { return std::make_shared<PaymentBook>(*this); }

    std::string reporting_ccy;

private:
    std::vector<Payment> trades_;
};

}  // namespace zadezozad::analytics::testing
