#pragma once

#include <string>
#include <vector>

#include "market/market_context.hpp"

namespace zadezozad::market {

// The discount keys and projection indices of a context that pin one curve
// object. A self-discounting index's projection is its discount curve, so
// whatever moves the one (a shift, a roll, a replacement) moves the other.
struct CurveRoles {
    std::vector<CollateralSpec> discount;
    std::vector<std::string> projection;
};

CurveRoles roles_of(const MarketContext& ctx, const curves::YieldCurve* curve);

// Every discount and projection entry pinning `curve` pins `replacement`
// instead; the handle taken keeps the old curve alive while entries are matched.
void repin_roles(MarketContext& ctx, curves::SharedCurve curve, const curves::SharedCurve& replacement);

}  // namespace zadezozad::market
