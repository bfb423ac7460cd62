#include "analytics/rolled_fixings.hpp"

#include "market/security_prices.hpp"

namespace zadezozad::analytics {

std::expected<void, instruments::BondTrsError> synthesize_swap_fixings(const instruments::BondTotalReturnSwap& swap,
                                                                       const market::MarketContext& source,
                                                                       market::MarketContext& rolled) {
    const auto refused = [](const market::FixingError& error) {
        return instruments::BondTrsError::of(market::PricingError::instrument_undefined(error.display()));
    };
    auto fixings = swap.rolled_fixings(source, rolled.valuation_date);
    if (!fixings) return std::unexpected(std::move(fixings.error()));
    if (fixings->prices.empty() && fixings->fx.empty() && fixings->rates.empty()) return {};
    market::FixingStore& store = rolled.fixings_mut();
    for (const auto& price : fixings->prices) {
        if (auto ok = market::synthesize_security_price(store, price.index, price.date, price.value); !ok) {
            return std::unexpected(refused(ok.error()));
        }
    }
    for (const auto& rate : fixings->rates) {
        // A fixing the roll already gave off the index's own projection stays.
        if (store.get(rate.index, rate.date)) continue;
        if (auto ok = store.set_synthesized(rate.index, rate.date, rate.value); !ok) {
            return std::unexpected(refused(ok.error()));
        }
    }
    for (const auto& fx : fixings->fx) {
        if (auto ok = store.set_synthesized(fx.index, fx.date, fx.value); !ok) return std::unexpected(refused(ok.error()));
    }
    return {};
}

std::expected<void, instruments::XccyError> synthesize_swap_fixings(const instruments::CrossCurrencySwap& swap,
                                                                    const market::MarketContext& source,
                                                                    market::MarketContext& rolled) {
    auto fixings = swap.rolled_fx_fixings(source, rolled.valuation_date);
    if (!fixings) return std::unexpected(std::move(fixings.error()));
    if (fixings->empty()) return {};
    market::FixingStore& store = rolled.fixings_mut();
    for (const auto& fx : *fixings) {
        if (auto ok = store.set_synthesized(fx.index, fx.date, fx.value); !ok) {
            return std::unexpected(instruments::XccyError::pricing(
                market::PricingError::instrument_undefined(ok.error().display())));
        }
    }
    return {};
}

namespace {

std::expected<void, market::PricingError> store_delivery_price(const instruments::BondForward& forward,
                                                               const market::MarketContext& priced_in,
                                                               market::MarketContext& into) {
    const auto& id = forward.bond.instrument_id();
    if (!id) return {};
    auto price = forward.delivery_price(priced_in);
    if (!price) return std::unexpected(std::move(price.error()));
    if (auto ok = market::synthesize_security_price(into.fixings_mut(), *id, forward.fwd_date, price->value()); !ok) {
        return std::unexpected(market::PricingError::instrument_undefined(ok.error().display()));
    }
    return {};
}

}  // namespace

std::expected<void, market::PricingError> synthesize_forward_price(const instruments::BondForward& forward,
                                                                   const market::MarketContext& source,
                                                                   market::MarketContext& rolled) {
    if (forward.fwd_date < source.valuation_date || !(forward.fwd_date < rolled.valuation_date)) return {};
    return store_delivery_price(forward, source, rolled);
}

std::expected<void, market::PricingError> store_close_price(const instruments::BondForward& forward,
                                                            const market::MarketContext& close,
                                                            market::MarketContext& realised) {
    if (forward.fwd_date != close.valuation_date) return {};
    return store_delivery_price(forward, close, realised);
}

}  // namespace zadezozad::analytics
