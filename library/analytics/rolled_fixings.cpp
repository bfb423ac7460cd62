#include "analytics/rolled_fixings.hpp"

#include "market/fx_pair_fixings.hpp"
#include "market/security_prices.hpp"

namespace zadezozad::analytics {

namespace {

// A trade's own print of a pair's fixing: the roll's print of that day under
// the reversed pair's series gives way to it, so the two never disagree.
std::expected<void, market::FixingError> write_fx_fixing(market::FixingStore& store, const market::KeyedFixing& fx) {
    if (auto ok = store.set_synthesized(fx.index, fx.date, fx.value); !ok) return ok;
    if (auto reversed = market::reversed_fx_fixing_key(fx.index)) store.drop_synthesized(*reversed, fx.date);
    return {};
}

}  // namespace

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
        if (auto ok = write_fx_fixing(store, fx); !ok) return std::unexpected(refused(ok.error()));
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
        if (auto ok = write_fx_fixing(store, fx); !ok) {
            return std::unexpected(instruments::XccyError::pricing(
                market::PricingError::instrument_undefined(ok.error().display())));
        }
    }
    return {};
}

}  // namespace zadezozad::analytics
