/*
 * Draws one line for payments around a close: the day before counts as settled, the close itself
 * does not.
 */
#include "products/market_data/paid_on_close.hpp"

namespace zadezozad::products {

bool settled_before_close(Date paid, Date close) { return paid < close; }

std::optional<Date> last_settled_payment(Date close) {
    auto before = close.add_days(-1);
    if (!before) return std::nullopt;
    return *before;
}

}  // namespace zadezozad::products
