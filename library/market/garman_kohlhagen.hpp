#pragma once

#include "core/active_real.hpp"

namespace zadezozad::market::analytic {

// The price of a European FX option in the quote (domestic) currency per unit
// of the base (foreign) currency: Black-76 on the outright forward
// spot x df_foreign / df_domestic, discounted with df_domestic. Recorded
// through the forward, so the price carries spot, vol and both discount
// factors as operands.
ActiveReal garman_kohlhagen(const ActiveReal& spot, double strike, const ActiveReal& vol, double expiry,
                            const ActiveReal& df_domestic, const ActiveReal& df_foreign, bool is_call);

}  // namespace zadezozad::market::analytic
