#include "market/bachelier_implied_vol.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/number_text.hpp"
#include "maths/normal_distribution.hpp"

namespace zadezozad::market::analytic {

using core::plain_decimal;

std::string ImpliedVolError::display() const {
    switch (kind) {
        case Kind::NotFinite:
            return fmt::format("normal implied vol of price {}: the price, forward, strike and expiry must be finite",
                               plain_decimal(price));
        case Kind::BelowIntrinsic:
            return fmt::format("normal implied vol of price {}: the price is below the intrinsic value {}",
                               plain_decimal(price), plain_decimal(bound));
        case Kind::AboveBracket:
            return fmt::format(
                "normal implied vol of price {}: the price is above {}, the value at the largest vol searched ({})",
                plain_decimal(price), plain_decimal(bound), plain_decimal(upper_vol));
        case Kind::NoTimeValue:
            return fmt::format(
                "normal implied vol of price {}: the expiry is not positive, so only the intrinsic value {} is "
                "reachable",
                plain_decimal(price), plain_decimal(bound));
    }
    return "normal implied vol: unknown failure";
}

std::expected<double, ImpliedVolError> bachelier_implied_vol(double price, double forward, double strike,
                                                             double expiry) {
    using Kind = ImpliedVolError::Kind;
    if (!std::isfinite(price) || !std::isfinite(forward) || !std::isfinite(strike) || !std::isfinite(expiry)) {
        return std::unexpected(ImpliedVolError{Kind::NotFinite, price});
    }
    const double intrinsic = std::max(strike - forward, 0.0);
    if (price == intrinsic) return 0.0;
    if (price < intrinsic) return std::unexpected(ImpliedVolError{Kind::BelowIntrinsic, price, intrinsic});
    if (!(expiry > 0.0)) return std::unexpected(ImpliedVolError{Kind::NoTimeValue, price, intrinsic});

    const double sqrt_t = std::sqrt(expiry);
    auto put = [&](double sigma) {
        const double v = sqrt_t * sigma;
        if (v < 1e-14) return intrinsic;
        const double m = forward - strike;
        const double d = m / v;
        return m * maths::norm_cdf(d) + v * maths::normal_density(d) - m;
    };
    // The lower end is zero volatility, whose value is the intrinsic one, so
    // every price between the intrinsic value and the upper end is bracketed.
    double lo = 0.0;
    double hi = 5.0 * std::max({std::fabs(forward), std::fabs(strike), 1.0});
    const double top = put(hi);
    if (price > top) return std::unexpected(ImpliedVolError{Kind::AboveBracket, price, top, hi});
    double f_lo = intrinsic - price;
    for (int step = 0; step < 200; ++step) {
        const double mid = (lo + hi) / 2.0;
        const double f = put(mid) - price;
        if (std::fabs(f) < 1e-14 || (hi - lo) / 2.0 < 1e-14) return mid;
        if (f_lo * f <= 0.0) {
            hi = mid;
        } else {
            lo = mid;
            f_lo = f;
        }
    }
    return (lo + hi) / 2.0;
}

}  // namespace zadezozad::market::analytic
