#pragma once

#include <expected>
#include <string_view>

#include "calibration/hw_calibration.hpp"
#include "instruments/rates/swaps/bermudan_swaption.hpp"
#include "instruments/rates/swaps/european_swaption.hpp"
#include "market/market_context.hpp"
#include "products/error/product_error.hpp"

namespace zadezozad::products {

// The registry code of the swaption template a currency's swaptions are
// quoted on: of the built-in swaption templates whose code begins with the
// currency, the first on a term-rate swap, else the first; none is an error.
std::expected<std::string_view, ProductError> swaption_template_code(std::string_view currency);

// The at-the-money payer swaption the builder makes as "EyLy" on the
// currency's swaption template, at unit notional: E and L in years, each a
// whole number of months (written in years when whole, in months otherwise).
std::expected<instruments::EuropeanSwaption, ProductError> strip_swaption(std::string_view currency,
                                                                          double expiry_years, double tenor_years,
                                                                          const market::MarketContext& ctx);

// Hull-White σ fitted at mean reversion `a` to the strip's products
// (strip_swaption of each item, in strip order) on `surface`, each product
// on its own discount curve (by its collateral key) and its index's
// projection curve. A product that cannot be built or whose curves are
// missing is a Pricing error of the calibration.
std::expected<calibration::hw::HwCalibration, calibration::hw::HwCalibrationError> calibrate_hull_white_to_strip(
    const market::MarketContext& ctx, std::string_view currency, const market::SwaptionVolSurface& surface,
    std::span<const calibration::hw::StripItem> strip, double a);

// The co-terminal strip of a Bermudan as the builder's products: one item per
// exercise date strictly inside (as_of, maturity), its expiry and the
// maturity each the nearest whole number of months from as_of (at least one
// month of expiry and of tenor); items that round together are kept once.
std::vector<calibration::hw::StripItem> strip_from_bermudan(const instruments::BermudanSwaption& option, Date as_of);

// Vega by recalibration: σ fitted at `mean_reversion` to the Bermudan's
// co-terminal strip of products (as calibrate_hull_white_to_strip on its
// currency) on the surface as quoted and bumped up by one basis point in every
// node, the Bermudan valued on the lattice at 50 steps a year with each, the
// difference returned. The pinned Hull-White parameters are not used; nothing
// is recorded.
std::expected<double, calibration::hw::HwCalibrationError> bermudan_vega(const instruments::BermudanSwaption& option,
                                                                         const market::MarketContext& ctx,
                                                                         double mean_reversion);

}  // namespace zadezozad::products
