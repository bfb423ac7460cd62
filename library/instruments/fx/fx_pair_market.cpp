#include "instruments/fx/fx_pair_market.hpp"

#include <utility>
#include <variant>

namespace zadezozad::instruments {

FxInstrumentError fx_instrument_error(market::FxPairError error) {
    if (auto* pricing = std::get_if<market::PricingError>(&error.error)) {
        return FxInstrumentError::pricing(std::move(*pricing));
    }
    if (auto* fx = std::get_if<fx::FxError>(&error.error)) return FxInstrumentError::fx(std::move(*fx));
    return FxInstrumentError::convention(std::get<indices::FxConventionError>(error.error));
}

std::expected<FxPairMarket, FxInstrumentError> resolve_fx_pair(const market::MarketContext& ctx, time::Currency base,
                                                               time::Currency quote, std::string_view collateral) {
    auto pair = FxPairMarket::resolve(ctx, base, quote, collateral);
    if (!pair) return std::unexpected(fx_instrument_error(std::move(pair.error())));
    return std::move(*pair);
}

std::expected<ActiveReal, FxInstrumentError> convert_present_value(const market::MarketContext& ctx,
                                                                   const ActiveReal& value, time::Currency from,
                                                                   time::Currency to, std::string_view collateral) {
    if (from == to) return value;
    auto pair = resolve_fx_pair(ctx, from, to, collateral);
    if (!pair) return std::unexpected(std::move(pair.error()));
    return value * pair->today_rate();
}

}  // namespace zadezozad::instruments
