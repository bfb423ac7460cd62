#include "instruments/rates/swaps/xccy/xccy_error.hpp"

#include <fmt/format.h>

namespace zadezozad::instruments {

std::string XccyError::display() const {
    switch (kind) {
        case Kind::Pricing: return std::get<market::PricingError>(wrapped).display();
        case Kind::Fx: return std::get<fx::FxError>(wrapped).display();
        case Kind::FxIndexMismatch: return fmt::format("fx index mismatch: {}", text);
        case Kind::Currency:
        case Kind::FxIndex:
        case Kind::Invalid: return text;
    }
    return text;
}

}  // namespace zadezozad::instruments
