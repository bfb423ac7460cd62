#pragma once

// The pair's market and fixings of the market floor, read by the FX
// instruments and the cross-currency swap with their own error.

#include <expected>
#include <string_view>

#include "core/active_real.hpp"
#include "instruments/fx/fx_instrument_error.hpp"
#include "market/fx_pair_error.hpp"
#include "market/fx_pair_fixings.hpp"
#include "market/fx_pair_market.hpp"
#include "market/market_context.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::instruments {

using market::FxPairMarket;

// A pair failure as the FX instruments report it: pricing and FX-rate
// failures kept whole, a convention by its text.
FxInstrumentError fx_instrument_error(market::FxPairError error);

// FxPairMarket::resolve with the instruments' error.
std::expected<FxPairMarket, FxInstrumentError> resolve_fx_pair(const market::MarketContext& ctx, time::Currency base,
                                                               time::Currency quote, std::string_view collateral);

// A present value in `from` restated in `to` at today's rate of the pair's
// curves under `collateral`; unchanged when the currencies agree.
std::expected<ActiveReal, FxInstrumentError> convert_present_value(const market::MarketContext& ctx,
                                                                   const ActiveReal& value, time::Currency from,
                                                                   time::Currency to, std::string_view collateral);

}  // namespace zadezozad::instruments
