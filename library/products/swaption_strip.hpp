#pragma once

#include <expected>
#include <string_view>

#include "calibration/hw_calibration.hpp"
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

}  // namespace zadezozad::products
