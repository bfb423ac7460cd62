#pragma once

#include "core/active_real.hpp"

// Black-76 prices of calls and puts on a forward, and the intrinsic value
// they fall back to when no time value is left. Each price is one tape
// statement carrying its partials in forward, strike, volatility and
// discount: a strike solved from the market (at the money) is differentiated
// with it.
namespace zadezozad::market::analytic {

// discount x max(payoff, 0); exactly a passive 0 when the option is out of
// the money.
ActiveReal intrinsic(const ActiveReal& forward, const ActiveReal& strike, bool is_call, const ActiveReal& discount);

// Lognormal price with total standard deviation vol x sqrt(expiry). Below a
// standard deviation of 1e-14, and where the lognormal model has no meaning
// (a forward or strike not above zero), the price is the intrinsic value.
ActiveReal black_76(const ActiveReal& forward, const ActiveReal& strike, const ActiveReal& vol, double expiry,
                    const ActiveReal& discount, bool is_call);

}  // namespace zadezozad::market::analytic
