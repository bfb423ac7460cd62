#include "market/curve_roles.hpp"

namespace zadezozad::market {

CurveRoles roles_of(const MarketContext& ctx, const curves::YieldCurve* curve) {
    CurveRoles roles;
    for (const auto& [key, pinned] : ctx.discount) {
        if (pinned.get() == curve) roles.discount.push_back(key);
    }
    for (const auto& [name, pinned] : ctx.projection) {
        if (pinned.get() == curve) roles.projection.push_back(name);
    }
    return roles;
}

}  // namespace zadezozad::market
