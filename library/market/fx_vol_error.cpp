#include "market/fx_vol_error.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"

namespace zadezozad::market {

std::string FxVolError::display() const {
    switch (kind) {
        case Kind::InvalidSmileNodes: return fmt::format("invalid smile nodes: {}", text);
        case Kind::NoConvergence:
            return fmt::format("vol-from-strike fixed point did not converge for strike {}",
                               core::plain_decimal(value));
        case Kind::InvalidSurfaceExpiries: return fmt::format("invalid surface expiries: {}", text);
        case Kind::InvalidSabrParameters: return fmt::format("invalid SABR parameters: {}", text);
        case Kind::SabrFitFailure:
            return fmt::format("SABR fit did not converge (residual norm {})", core::exponent_decimal(value));
        case Kind::QuotesNotPlaceable:
            return fmt::format(
                "from_quotes cannot place nodes under the {} delta convention: its index scale is strike-dependent "
                "and needs the pair forward and the expiry time",
                text);
        case Kind::SabrOutOfDomain: return text;
    }
    return "invalid FX volatility input";
}

}  // namespace zadezozad::market
