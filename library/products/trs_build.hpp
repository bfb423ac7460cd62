#pragma once

#include <expected>

#include "products/any_instrument.hpp"
#include "products/error/product_error.hpp"
#include "products/product_builder.hpp"
#include "market/market_context.hpp"
#include "statics/templates/trs_template.hpp"

namespace zadezozad::products {

// A bond total-return swap on a fixed-rate bond of the security master: from
// the effective date (else the valuation date) for the tenor, funding periods
// at the template's frequency, the start, every reset and the end moved
// forward to a day the bond settles, the funding index fixes and (for a bond
// in another currency) the pair fixes, and the trade's side paying the total
// return when it is the payer. The first period starts at the bond's forward clean price
// at the start on the context's repo and discount curves; a context without
// them (a book's trade build) leaves that price to the valuation context.
std::expected<AnyInstrument, ProductError> build_trs(const templates::TrsTemplate& t, const BuildSpec& spec,
                                                     const market::MarketContext& ctx);

}  // namespace zadezozad::products
