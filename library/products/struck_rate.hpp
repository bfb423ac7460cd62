#pragma once

#include <optional>

#include "products/error/product_error.hpp"
#include "products/product_builder.hpp"

namespace zadezozad::products {

// A swap without a fixed rate and a European swaption without a strike are
// struck at par by every build, on whatever market it reads: right for a
// quote or a curve instrument, wrong for a position, which would be re-struck
// at every close and never show a P&L. A booked product must carry the rate
// it was struck at; this is the refusal when it does not, none otherwise. A
// constant-notional cross-currency swap likewise carries the FX rate that
// sized its second leg, which a build would otherwise take from each market.
std::optional<ProductError> unstruck_rate(const ProductBuilder& product);

}  // namespace zadezozad::products
