#pragma once

#include <expected>

#include "products/error/product_error.hpp"
#include "products/product_builder.hpp"
#include "statics/bonds/counterparties.hpp"

namespace zadezozad::products {

// Settles a builder's collateral from its counterparty's CSA in `master`: an
// explicit collateral wins and the counterparty is then not looked up; an
// acronym the master does not hold fails UnknownCounterparty naming it. The
// builder comes back with the collateral currency set, so the build reads
// no counterparty master of its own.
std::expected<ProductBuilder, ProductError> with_counterparty_collateral(ProductBuilder builder,
                                                                         const bonds::Counterparties& master);

}  // namespace zadezozad::products
