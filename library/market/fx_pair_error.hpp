#pragma once

#include <string>
#include <variant>

#include "market/pricing_error.hpp"
#include "statics/fx/fx_error.hpp"
#include "statics/indices/fx_spot_conventions.hpp"

namespace zadezozad::market {

// Why a currency pair's market or fixing cannot be read: a pricing failure
// (a curve, a stored fixing), a missing exchange rate, or the pair's spot
// convention. Each is kept whole, so callers convert it to their own error.
struct FxPairError {
    std::variant<PricingError, fx::FxError, indices::FxConventionError> error;

    std::string display() const;
};

}  // namespace zadezozad::market
