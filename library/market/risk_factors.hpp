#pragma once

#include <optional>
#include <string_view>

#include "statics/recipes/collateral_key.hpp"

namespace zadezozad::market {

// What a product needs from a market context. The texts borrow from the
// product and live as long as it.
struct RiskFactors {
    recipes::CollateralSpec collateral;
    std::optional<std::string_view> projection_index;
    std::optional<std::string_view> credit_entity;  // also keys its base correlation
    std::optional<std::string_view> security_id;    // selects a security spread
    bool recovery_required = false;
    bool correlation_required = false;
};

}  // namespace zadezozad::market
