#include "market/garman_kohlhagen.hpp"

#include "market/black_76.hpp"

namespace zadezozad::market::analytic {

ActiveReal garman_kohlhagen(const ActiveReal& spot, double strike, const ActiveReal& vol, double expiry,
                            const ActiveReal& df_domestic, const ActiveReal& df_foreign, bool is_call) {
    const ActiveReal forward = spot * df_foreign / df_domestic;
    return black_76(forward, strike, vol, expiry, df_domestic, is_call);
}

}  // namespace zadezozad::market::analytic
