/*
 * Turns a market CDS quote into a helper holding a unit contract and the quote to reprice. Both
 * factories check the quote's scale before building the contract, and pass any failure back as a
 * CreditError instead of a helper.
 */
#include "instruments/credit/cds/cds_rate_helper.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/debug_f64.hpp"

namespace zadezozad::instruments::credit {

std::expected<CdsRateHelper, CreditError> CdsRateHelper::spread(Date valuation, Date maturity, double spread) {
    // Refused before the contract is built, in the words the bootstrap uses
    // for a quote it cannot reprice.
    if (std::isfinite(spread) && std::fabs(spread) >= 1.0) {
        return std::unexpected(CreditError::of(fmt::format("quote {} of the CDS maturing {}: spreads are decimals (0.011 is 110 bp)",
                                                           core::debug_f64(spread), maturity.to_string())));
    }
    auto cds = unit_cds_maturing(valuation, maturity, spread);
    if (!cds) return std::unexpected(cds.error());
    // The contract's running coupon is the quoted spread itself, so points stay zero and repricing
    // means a clean value of zero.
    return CdsRateHelper{std::move(*cds), Kind::Spread, 0.0, spread, valuation};
}

std::expected<CdsRateHelper, CreditError> CdsRateHelper::upfront(Date valuation, Date maturity, double points,
                                                                 double standard_coupon) {
    // Must come before the size test: a NaN compares false with 1.0 and would pass it.
    if (auto ok = check_finite_term("points", points); !ok) return std::unexpected(ok.error());
    if (std::fabs(points) > 1.0) {
        return std::unexpected(CreditError::of(fmt::format(
            "quote {} of the CDS maturing {}: upfronts are fractions of notional (0.025 is 2.5 points)",
            core::debug_f64(points), maturity.to_string())));
    }
    if (auto ok = check_decimal_spread("standard_coupon", standard_coupon); !ok) return std::unexpected(ok.error());
    auto cds = unit_cds_maturing(valuation, maturity, standard_coupon);
    if (!cds) return std::unexpected(cds.error());
    // The coupon lives in the contract; the points are stored twice, as the amount to reprice and
    // as the quote that describe() prints.
    return CdsRateHelper{std::move(*cds), Kind::Upfront, points, points, valuation};
}

std::string CdsRateHelper::describe() const {
    std::string text = fmt::format("quote {} of the CDS maturing {}", core::debug_f64(quote), pillar_date().to_string());
    // The fields are public, so a quote set without the factory can still get here: 110.0 gets the
    // hint, 0.011 does not.
    if (kind == Kind::Spread && std::fabs(quote) >= 1.0) {
        text += ": spreads are decimals (0.011 is 110 bp)";
    } else if (kind == Kind::Upfront && std::fabs(quote) >= 1.0) {
        text += ": upfronts are fractions of notional (0.025 is 2.5 points)";
    }
    return text;
}

}  // namespace zadezozad::instruments::credit
