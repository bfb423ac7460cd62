#pragma once

#include "core/active_real.hpp"

namespace zadezozad::market::analytic {

// Normal-model (Bachelier) price of a call or put on a forward, with an
// absolute volatility: one tape statement carrying its partials in forward,
// strike, volatility and discount; the intrinsic value below a standard deviation of
// 1e-14. The put follows from the call by put-call parity.
ActiveReal bachelier(const ActiveReal& forward, const ActiveReal& strike, const ActiveReal& vol, double expiry,
                     const ActiveReal& discount, bool is_call);

}  // namespace zadezozad::market::analytic
