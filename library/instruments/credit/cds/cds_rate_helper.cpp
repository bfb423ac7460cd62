#include "instruments/credit/cds/cds_rate_helper.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/debug_f64.hpp"

namespace zadezozad::instruments::credit {

std::expected<CdsRateHelper, CreditError> CdsRateHelper::spread(Date valuation, Date maturity, double spread) {
    auto cds = unit_cds_maturing(valuation, maturity, spread);
    if (!cds) return std::unexpected(cds.error());
    return CdsRateHelper{std::move(*cds), Kind::Spread, 0.0, spread, valuation};
}

std::expected<CdsRateHelper, CreditError> CdsRateHelper::upfront(Date valuation, Date maturity, double points,
                                                                 double standard_coupon) {
    if (auto ok = check_finite_term("points", points); !ok) return std::unexpected(ok.error());
    if (auto ok = check_finite_term("standard_coupon", standard_coupon); !ok) return std::unexpected(ok.error());
    auto cds = unit_cds_maturing(valuation, maturity, standard_coupon);
    if (!cds) return std::unexpected(cds.error());
    return CdsRateHelper{std::move(*cds), Kind::Upfront, points, points, valuation};
}

std::string CdsRateHelper::describe() const {
    std::string text = fmt::format("quote {} of the CDS maturing {}", core::debug_f64(quote), pillar_date().to_string());
    if (kind == Kind::Spread && std::fabs(quote) >= 1.0) {
        text += ": spreads are decimals (0.011 is 110 bp)";
    } else if (kind == Kind::Upfront && std::fabs(quote) >= 1.0) {
        text += ": upfronts are fractions of notional (0.025 is 2.5 points)";
    }
    return text;
}

}  // namespace zadezozad::instruments::credit
