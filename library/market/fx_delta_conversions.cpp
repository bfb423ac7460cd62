/*
 * Converts FX option strikes to deltas and back, under spot or forward conventions, with or
 * without premium adjustment. Going from strike to delta gives an index, the put delta taken as a
 * positive number: one template holds the formula for both the checked and the recorded result,
 * and a plain-double twin adds the slope in vol. Going back takes a signed delta, positive for a
 * call and negative for a put, and finds the strike in closed form, or by bisection when
 * premium-adjusted. No state is shared, and the functions returning std::expected check their
 * inputs while the others rely on the caller.
 */
#include "market/fx_delta_conversions.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/number_text.hpp"
#include "maths/normal_distribution.hpp"

namespace zadezozad::market::fx_option {

using core::plain_decimal;

namespace {

bool spot_scaled(DeltaConvention c) {
    return c == DeltaConvention::Spot || c == DeltaConvention::SpotPremiumAdjusted;
}
bool premium_adjusted(DeltaConvention c) {
    return c == DeltaConvention::SpotPremiumAdjusted || c == DeltaConvention::ForwardPremiumAdjusted;
}

// DF_for enters only the spot conventions, where it must be a positive
// number; a non-finite one is refused under every convention.
std::expected<void, DeltaError> check_df_for(DeltaConvention convention, double df_for) {
    // Under the forward conventions the scale is 1, so a zero or negative df_for passes here as
    // long as it is finite.
    if (!std::isfinite(df_for) || (spot_scaled(convention) && !(df_for > 0.0))) {
        return std::unexpected(DeltaError::invalid(
            fmt::format("df_for {} must be a positive finite number", plain_decimal(df_for))));
    }
    return {};
}

// Only strike and forward are of type Real, so a recorded index carries sensitivities to those two
// and none to vol, expiry or df_for. Nothing is checked here: a zero vol or expiry would divide by
// zero.
template <class Real>
Real index_of(DeltaConvention convention, const Real& strike, const Real& forward, double vol, double expiry_years,
              double df_for) {
    const double a = vol * std::sqrt(expiry_years);
    const Real d1 = (log(forward / strike) + Real(a * a / 2.0)) / Real(a);
    const double scale = spot_scaled(convention) ? df_for : 1.0;
    if (premium_adjusted(convention)) {
        // a - d1 is -d2, the put's argument. With strike equal to forward and a = 0.1, d1 is 0.05,
        // so this gives scale * N(0.05), about 0.520, where the unadjusted branch gives scale *
        // N(-0.05), about 0.480.
        return Real(scale) * (strike / forward) * maths::norm_cdf_ad(Real(a) - d1);
    }
    return Real(scale) * maths::norm_cdf_ad(-d1);
}

}  // namespace

std::expected<double, DeltaError> delta_index_of_strike(DeltaConvention convention, double strike, double forward,
                                                        double vol, double expiry_years, double df_for) {
    // Each test is written as a negated comparison so that NaN is refused too; positive infinity
    // gets through and is caught by the next check.
    if (!(strike > 0.0) || !(forward > 0.0) || !(vol > 0.0) || !(expiry_years > 0.0)) {
        return std::unexpected(DeltaError::invalid(fmt::format(
            "strike {}, forward {}, vol {}, expiry {} must all be positive", plain_decimal(strike),
            plain_decimal(forward), plain_decimal(vol), plain_decimal(expiry_years))));
    }
    if (!std::isfinite(strike) || !std::isfinite(forward) || !std::isfinite(vol) || !std::isfinite(expiry_years)) {
        return std::unexpected(DeltaError::invalid(fmt::format(
            "strike {}, forward {}, vol {}, expiry {} must all be finite", plain_decimal(strike),
            plain_decimal(forward), plain_decimal(vol), plain_decimal(expiry_years))));
    }
    if (auto ok = check_df_for(convention, df_for); !ok) return std::unexpected(ok.error());
    return index_of(convention, ActiveReal(strike), ActiveReal(forward), vol, expiry_years, df_for).value();
}

ActiveReal recorded_delta_index(DeltaConvention convention, const ActiveReal& strike, const ActiveReal& forward,
                                double vol, double expiry_years, double df_for) {
    return index_of(convention, strike, forward, vol, expiry_years, df_for);
}

// Repeats index_of in plain doubles and must be kept in step with it. The second member is the
// derivative in vol with strike and forward held fixed: for strike equal to forward, vol 0.1, one
// year and scale 1, the unadjusted index is about 0.480 and its slope about -0.199.
DeltaIndexSlope delta_index_with_vol_slope(DeltaConvention convention, double strike, double forward, double vol,
                                           double expiry_years, double df_for) {
    const double root_t = std::sqrt(expiry_years);
    const double a = vol * root_t;
    const double d1 = (std::log(forward / strike) + a * a / 2.0) / a;
    const double scale = spot_scaled(convention) ? df_for : 1.0;
    // With d2 = d1 - a: d(d1)/d(vol) = -d2 / vol and d(d2)/d(vol) = -d1 / vol.
    if (premium_adjusted(convention)) {
        const double d2 = a - d1;  // the put's argument, -d2
        const double weight = scale * (strike / forward);
        return {weight * maths::norm_cdf(d2), weight * maths::normal_density(d2) * d1 / vol};
    }
    return {scale * maths::norm_cdf(-d1), scale * maths::normal_density(d1) * (d1 - a) / vol};
}

std::expected<double, DeltaError> strike_from_delta(DeltaConvention convention, double delta, double forward,
                                                    double vol, double expiry_years, double df_for) {
    if (!std::isfinite(delta)) {
        return std::unexpected(
            DeltaError::invalid(fmt::format("delta {} is not a finite number", plain_decimal(delta))));
    }
    if (delta == 0.0) return std::unexpected(DeltaError::invalid("delta 0 has no strike"));
    if (!(forward > 0.0) || !(vol > 0.0) || !(expiry_years > 0.0) || !std::isfinite(forward) || !std::isfinite(vol) ||
        !std::isfinite(expiry_years)) {
        return std::unexpected(DeltaError::invalid(
            fmt::format("forward {}, vol {}, expiry {} must all be positive and finite", plain_decimal(forward),
                        plain_decimal(vol), plain_decimal(expiry_years))));
    }
    if (auto ok = check_df_for(convention, df_for); !ok) return std::unexpected(ok.error());
    const double sign = delta > 0.0 ? 1.0 : -1.0;
    const double scale = spot_scaled(convention) ? df_for : 1.0;
    // Keeps the argument of inv_norm_cdf below strictly between 0 and 1. The same bound is applied
    // to premium-adjusted deltas.
    if (std::fabs(delta / scale) >= 1.0) {
        return std::unexpected(
            DeltaError::invalid(fmt::format("delta {} exceeds the convention's reachable range (scale {})",
                                            plain_decimal(delta), plain_decimal(scale))));
    }
    const double a = vol * std::sqrt(expiry_years);
    if (!premium_adjusted(convention)) {
        // Inverts sign * delta = scale * N(sign * d1) for the strike. With a = 0.1 and scale 1, a
        // delta of 0.25 gives about 1.075 times the forward and -0.25 about 0.939 times.
        return forward * std::exp(a * a / 2.0 - sign * a * maths::inv_norm_cdf(sign * delta / scale));
    }
    // The signed premium-adjusted delta of a strike.
    auto adjusted = [&](double k) {
        const double d2 = (std::log(forward / k) - a * a / 2.0) / a;
        return sign * (k / forward) * scale * maths::norm_cdf(sign * d2);
    };
    // The search spans ten standard deviations of log-strike on either side of the forward.
    double lo = forward * std::exp(-10.0 * a);
    double hi = forward * std::exp(10.0 * a);
    if (delta > 0.0) {
        // A call's adjusted delta rises and then falls with the strike; the
        // quoted strike is the one on the falling branch.
        double best = -HUGE_VAL;
        double best_strike = lo;
        for (int w = 0; w <= 256; ++w) {
            // Strikes are spaced evenly in log terms, from lo at w = 0 to hi at w = 256.
            const double k = lo * std::pow(hi / lo, w / 256.0);
            const double d = adjusted(k);
            if (d > best) {
                best = d;
                best_strike = k;
            }
        }
        if (best < delta) {
            return std::unexpected(DeltaError::invalid(fmt::format(
                "premium-adjusted call delta {} exceeds the attainable maximum {}", plain_decimal(delta),
                plain_decimal(best))));
        }
        // Starting at the peak leaves only the falling branch in the bracket, so bisection cannot
        // settle on the lower strike with the same delta.
        lo = best_strike;
    }
    double f_lo = adjusted(lo) - delta;
    // Without a sign change between the ends, bisection has no root to close in on.
    if (f_lo * (adjusted(hi) - delta) > 0.0) return std::unexpected(DeltaError::solve_failed(delta));
    for (int step = 0; step < 200; ++step) {
        // The geometric mean halves the bracket in log-strike and stays positive.
        const double k = std::sqrt(lo * hi);
        const double f = adjusted(k) - delta;
        if (std::fabs(f) < 1e-14 || std::fabs(hi / lo - 1.0) < 1e-15) return k;
        // The root lies between lo and k, so hi moves down and f_lo stays valid; otherwise lo
        // moves and f_lo must move with it.
        if (f_lo * f <= 0.0) {
            hi = k;
        } else {
            lo = k;
            f_lo = f;
        }
    }
    return std::sqrt(lo * hi);
}

}  // namespace zadezozad::market::fx_option
