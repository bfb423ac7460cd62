/*
 * Orients two currency codes as a market pair and returns the name of that pair's FX index, or
 * nothing when a code is not a currency or no index is found.
 */
#include "products/market_data/market_fx_fixing_key.hpp"

#include "market/market_context.hpp"
#include "statics/indices/fx_index.hpp"

namespace zadezozad::products {

std::optional<std::string> market_fx_fixing_key(std::string_view a, std::string_view b) {
    const auto [base_code, quote_code] = market::normalize_fx_pair(a, b);
    const auto base = time::Currency::from_str(base_code);
    const auto quote = time::Currency::from_str(quote_code);
    if (!base || !quote) return std::nullopt;
    auto index = indices::FxIndex::for_pair(*base, *quote);
    if (!index) return std::nullopt;
    return std::move(index->name);
}

}  // namespace zadezozad::products
