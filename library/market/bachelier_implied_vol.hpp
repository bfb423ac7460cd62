#pragma once

#include <cstdint>
#include <expected>
#include <string>

// The normal volatility that reproduces an undiscounted Bachelier put price,
// by bisection. A price no volatility reaches is an error that names the
// price and why, never the end of the bracket.
namespace zadezozad::market::analytic {

struct ImpliedVolError {
    enum class Kind : std::uint8_t {
        NotFinite,       // a price, forward, strike or expiry that is not a finite number
        BelowIntrinsic,  // bound: the intrinsic value max(strike - forward, 0)
        AboveBracket,    // bound: the price at the bracket's upper volatility
        NoTimeValue,     // the expiry is not positive, so only the intrinsic value is reachable
    };
    Kind kind = Kind::NotFinite;
    double price = 0.0;
    double bound = 0.0;
    double upper_vol = 0.0;  // AboveBracket: the bracket's upper volatility

    std::string display() const;
};

// Solves (strike - forward) N(-d) + v phi(d) = price for sigma, with
// v = sigma sqrt(expiry) and d = (forward - strike) / v, on the bracket
// [0, 5 max(|forward|, |strike|, 1)]. A price equal to the intrinsic value
// gives 0.
std::expected<double, ImpliedVolError> bachelier_implied_vol(double price, double forward, double strike,
                                                             double expiry);

}  // namespace zadezozad::market::analytic
