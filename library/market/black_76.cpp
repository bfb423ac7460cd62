#include "market/black_76.hpp"

#include <cmath>

#include "maths/normal_distribution.hpp"
#include "market/recorded_statement.hpp"

namespace zadezozad::market::analytic {

ActiveReal intrinsic(const ActiveReal& forward, const ActiveReal& strike, bool is_call, const ActiveReal& discount) {
    const ActiveReal payoff = is_call ? forward - strike : strike - forward;
    if (payoff.value() > 0.0) return discount * payoff;
    return ActiveReal(0.0);
}

ActiveReal black_76(const ActiveReal& forward, const ActiveReal& strike, const ActiveReal& vol, double expiry,
                    const ActiveReal& discount, bool is_call) {
    const double f = forward.value();
    const double k = strike.value();
    const double sqrt_t = std::sqrt(expiry);
    const double v = vol.value() * sqrt_t;
    // A strike at or below zero is always exercised, so the intrinsic value is
    // the exact price; a non-positive forward leaves the model undefined.
    if (!(v >= 1e-14) || !(k > 0.0) || !(f > 0.0)) return intrinsic(forward, strike, is_call, discount);
    const double d1 = (std::log(f / k) + expiry * vol.value() * vol.value() / 2.0) / v;
    const double d2 = d1 - v;
    const double undiscounted = is_call ? f * maths::norm_cdf(d1) - k * maths::norm_cdf(d2)
                                        : k * maths::norm_cdf(-d2) - f * maths::norm_cdf(-d1);
    const double delta = is_call ? maths::norm_cdf(d1) : -maths::norm_cdf(-d1);
    const double strike_delta = is_call ? -maths::norm_cdf(d2) : maths::norm_cdf(-d2);
    const double vega = f * maths::normal_density(d1) * sqrt_t;
    const double df = discount.value();
    return recorded(df * undiscounted,
                    {{forward, df * delta}, {strike, df * strike_delta}, {vol, df * vega}, {discount, undiscounted}});
}

}  // namespace zadezozad::market::analytic
