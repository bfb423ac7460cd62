#pragma once

#include <string>
#include <vector>

#include "market/market_context.hpp"

namespace zadezozad::market {

// The discount keys and projection indices of a context that pin one curve
// object. A self-discounting index's projection is its discount curve, so
// whatever moves the one (a shift, a roll, a replacement) moves the other:
// the context's wrappers keep one curve per source (`map_curves`), so roles
// read by identity survive them.
struct CurveRoles {
    std::vector<CollateralSpec> discount;
    std::vector<std::string> projection;
};

CurveRoles roles_of(const MarketContext& ctx, const curves::YieldCurve* curve);

// The roles whose curve reports a step curve's knots as meetings and turns.
// Those rows name no key, so one curve reports them: a calibration's curve
// its key holds (in every role it plays) and a step curve no calibration
// solved, the first in key order whose knots no earlier one took. Any other
// curve reports its pillars under its roles.
CurveRoles knot_roles(const MarketContext& ctx);

}  // namespace zadezozad::market
