#include "market/bachelier.hpp"

#include <cmath>

#include "market/black_76.hpp"
#include "maths/normal_distribution.hpp"
#include "market/recorded_statement.hpp"

namespace zadezozad::market::analytic {

ActiveReal bachelier(const ActiveReal& forward, const ActiveReal& strike, const ActiveReal& vol, double expiry,
                     const ActiveReal& discount, bool is_call) {
    const double sqrt_t = std::sqrt(expiry);
    const double v = vol.value() * sqrt_t;
    if (!(v >= 1e-14)) return intrinsic(forward, strike, is_call, discount);
    const double moneyness = forward.value() - strike.value();
    const double d = moneyness / v;
    const double call = moneyness * maths::norm_cdf(d) + v * maths::normal_density(d);
    const double undiscounted = is_call ? call : call - moneyness;
    const double delta = is_call ? maths::norm_cdf(d) : maths::norm_cdf(d) - 1.0;
    const double vega = maths::normal_density(d) * sqrt_t;
    const double df = discount.value();
    // The price depends on forward minus strike only.
    return recorded(df * undiscounted,
                    {{forward, df * delta}, {strike, -df * delta}, {vol, df * vega}, {discount, undiscounted}});
}

}  // namespace zadezozad::market::analytic
