#include "instruments/fx/fx_instrument_error.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"
#include "core/number_text.hpp"

namespace zadezozad::instruments {

std::string FxInstrumentError::display() const {
    switch (kind) {
        case Kind::Pricing: return std::get<market::PricingError>(wrapped).display();
        case Kind::Fx: return std::get<fx::FxError>(wrapped).display();
        case Kind::NdfSettlementOutsidePair:
            return fmt::format("NDF settlement currency {} is outside the pair {}/{}", text, first, second);
        case Kind::SwapLegsMismatch: return fmt::format("fx swap legs mismatch: {}", text);
        case Kind::UnparseableStrike:
            return fmt::format(
                "unparseable FX option strike label {}; expected \"25d\", \"-25d\", or \"atm_delta\"",
                core::debug_quote(text));
        case Kind::ImpliedVol:
            return fmt::format("implied vol of premium {} lies outside the vols [1e-9, 5]: no vol in the bracket "
                               "reprices it",
                               core::plain_decimal(value));
        case Kind::FxConvention:
        case Kind::FxIndex:
        case Kind::FxVol:
        case Kind::Delta:
        case Kind::Invalid: return text;
    }
    return text;
}

}  // namespace zadezozad::instruments
