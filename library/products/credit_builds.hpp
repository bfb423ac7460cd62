#pragma once

#include <expected>

#include "products/any_instrument.hpp"
#include "products/error/product_error.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/cds_template.hpp"

// The builders of the credit families: contracts on ISDA standard terms traded
// on the valuation date, for whole years. None reads market data: survival,
// recovery and correlation are resolved when the product is priced.
namespace zadezozad::products {

// A single-name CDS from the CDS template.
std::expected<AnyInstrument, ProductError> build_cds(const templates::CdsTemplate& t, const BuildSpec& spec,
                                                     Date valuation_date);
// A credit-linked note on the side the build names: the investor's (receiver) note, or
// its exact negative for a payer.
std::expected<AnyInstrument, ProductError> build_cln(const BuildSpec& spec, Date valuation_date);
// An index CDS, or a tranche on the index when the build carries tranche bounds.
std::expected<AnyInstrument, ProductError> build_credit_index(const templates::CreditIndexTemplate& t,
                                                              const BuildSpec& spec, Date valuation_date);

}  // namespace zadezozad::products
