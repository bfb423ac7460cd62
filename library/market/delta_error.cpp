#include "market/delta_error.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"

namespace zadezozad::market {

std::string DeltaError::display() const {
    if (kind == Kind::SolveFailed) {
        return fmt::format("strike-from-delta solve failed for delta {}", core::plain_decimal(delta));
    }
    return fmt::format("invalid delta: {}", text);
}

}  // namespace zadezozad::market
