#pragma once

#include <string>

#include "market/market_context.hpp"

namespace zadezozad::market {

// The one-line summary a context prints as: its date and what is pinned in
// it, e.g. "MarketContext(2026-03-16; discount: EUR, USD; projection: 4;
// credit: ACME; vols: EUR)". Sections with nothing pinned are left out.
std::string describe(const MarketContext& context);

}  // namespace zadezozad::market
