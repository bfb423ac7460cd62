#pragma once

#include <cstdint>
#include <string>

#include "statics/recipes/collateral_key.hpp"

namespace zadezozad::market {

// Why an FX-implied curve could not be built. Every variant but the first
// carries the text of the layer that refused.
struct FxImpliedError {
    enum class Kind : std::uint8_t {
        NoFundingCurve,
        Currency,
        Fx,
        Convention,
        // The curve refused its inputs (non-finite or unordered forwards).
        Curve,
    };
    Kind kind;
    recipes::CollateralSpec collateral;  // NoFundingCurve
    std::string text;

    std::string display() const;
};

}  // namespace zadezozad::market
