#pragma once

#include <expected>
#include <utility>

#include "curves/yield_curve.hpp"
#include "market/pricing_error.hpp"

namespace zadezozad::market {
class MarketContext;
}

namespace zadezozad::instruments {

class FixedRateBond;

// The repo curve `bond` finances on: the curve pinned for its own id (tier
// 0), else for its repo group (1), else its currency's general collateral (2).
std::expected<std::pair<curves::SharedCurve, int>, market::PricingError> resolve_bond_repo(
    const market::MarketContext& ctx, const FixedRateBond& bond);

// The curve `bond` discounts on in the context, as the bond prices itself:
// its currency's cash discount curve composed with the security spread the
// context holds for its id, when it holds one. Whatever else reads the bond's
// price (a forward, a total-return swap, a future's basket) reads it here, so
// a spread that moves the bond moves them too.
std::expected<curves::SharedCurve, market::PricingError> resolve_bond_discount(const market::MarketContext& ctx,
                                                                               const FixedRateBond& bond);

}  // namespace zadezozad::instruments
