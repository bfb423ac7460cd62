#include "instruments/rates/bonds/bond_repo.hpp"

#include <optional>
#include <string_view>

#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "market/market_context.hpp"

namespace zadezozad::instruments {

std::expected<std::pair<curves::SharedCurve, int>, market::PricingError> resolve_bond_repo(
    const market::MarketContext& ctx, const FixedRateBond& bond) {
    const auto view = [](const std::optional<std::string>& key) {
        return key ? std::optional<std::string_view>(*key) : std::nullopt;
    };
    return ctx.resolve_repo_cascade(view(bond.instrument_id()), view(bond.repo_group()), bond.currency());
}

std::expected<curves::SharedCurve, market::PricingError> resolve_bond_discount(const market::MarketContext& ctx,
                                                                               const FixedRateBond& bond) {
    auto factors = bond.risk_factors();
    if (!factors) return std::unexpected(std::move(factors.error()));
    return ctx.resolve_discount_for(*factors);
}

}  // namespace zadezozad::instruments
