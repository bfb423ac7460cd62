#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "market/market_context.hpp"

namespace zadezozad::instruments {

// Why a bond future's basket could not be analysed.
struct BondFutureError {
    enum class Kind : std::uint8_t {
        EmptyBasket,        // "bond future: empty deliverable basket"
        UnknownSecurity,    // "bond future: no security registered for "X""
        Failed,             // "bond future: {}" around a pricing, bond or input text
    };
    Kind kind = Kind::Failed;
    std::string text;  // the isin, or the wrapped text

    std::string display() const;
};

// One deliverable of the basket, priced for the analysis. Prices and bases
// per 100 of face; the implied repo a decimal annual rate.
struct DeliverableAnalysis {
    std::string isin;
    double conversion_factor = 0.0;
    double spot_clean = 0.0;
    double forward_clean = 0.0;
    double gross_basis = 0.0;
    double net_basis = 0.0;
    double implied_repo = 0.0;
    // The repo cascade tier that carried the forward; none: the discount curve.
    std::optional<int> carry_tier;
};

struct BondFutureAnalysis {
    std::vector<DeliverableAnalysis> rows;
    std::string ctd;
    double theoretical_price = 0.0;
};

// A bond future by its delivery date and its basket of (isin, conversion
// factor); the factors are the exchange's, given not computed.
struct BondFuture {
    Date delivery;
    std::vector<std::pair<std::string, double>> basket;

    // Every deliverable resolved in the context's security master and priced
    // at the valuation date (spot) and at delivery (forward, carried on its
    // repo curve, else on its discount curve); the cheapest to deliver has
    // the lowest net basis, the first in basket order on a tie. Refused: an
    // empty basket, a delivery before the valuation date, a conversion factor
    // or futures price that is not a positive finite number, a deliverable
    // maturing on or before delivery.
    //
    // The implied repo counts the coupons the spot buyer receives before
    // delivery, each reinvested from its date to delivery:
    // (Ad + CF·P + Σc − W) / (W·T − Σ c·τc), T and τc in days / 365.
    std::expected<BondFutureAnalysis, BondFutureError> analyze(const market::MarketContext& ctx,
                                                               double futures_price) const;
};

}  // namespace zadezozad::instruments
