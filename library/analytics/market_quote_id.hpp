#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "curves/calibration_core/curve_role.hpp"
#include "statics/recipes/collateral_key.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::analytics {

// The identity of one calibration quote: the curve it calibrates, the
// maturity of the instrument quoted and the key its calibration was pinned
// under. A discount role names no currency, so two currencies' quotes on one
// date differ only by that key; none for a Jacobian attached without one.
// Labels and debug forms leave the key out.
struct MarketQuoteId {
    curves::CurveRole role;
    Date maturity;
    std::optional<recipes::CollateralSpec> calibration = std::nullopt;

    // The quote's report label, as curves::quote_label writes it.
    std::string label() const;
    // MarketQuoteId { role: Forward("USD-SOFR"), maturity: 2030-01-02 }
    std::string debug() const;
    friend bool operator==(const MarketQuoteId&, const MarketQuoteId&) = default;
};

namespace quote_diff {

// (role code, key text): discount 0 with an empty key, forward 1, credit 2,
// repo 3, security spread 4, inflation 5, each keyed by its name.
std::pair<std::uint8_t, std::string_view> role_key(const MarketQuoteId& id);
// The order of every quote list: role code, key text byte by byte (a proper
// prefix first), maturity. Callers sort stably.
std::tuple<std::uint8_t, std::string_view, Date> sort_key(const MarketQuoteId& id);

}  // namespace quote_diff

}  // namespace zadezozad::analytics
