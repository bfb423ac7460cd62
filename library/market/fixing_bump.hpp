#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "market/market_context.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// Why a curve-implied fixing could not be materialised; the text names the
// index, the window or the curve that refused.
struct FixingBumpError {
    std::string text;
    std::string display() const { return text; }
};

// Materialises the curve-implied fixing of one reset of a term index: the
// forward over the index's fixing window on the projection curve pinned under
// the index's fixing key (else under `index` as given), plus `bump_bp` basis
// points, stored on `fixing_date` under the fixing key with provenance
// materialised, replacing whatever was stored there. The reset then reads the
// stored value and carries a risk row of its own. `index` is a registry code
// or an index name; a name several indices share is refused with their codes.
// The value passes the store's check of every fixing (finite, a decimal rate)
// or is refused naming the index, the date and the value. A refusal changes
// nothing.
std::expected<double, FixingBumpError> bump_fixing(MarketContext& context, std::string_view index, Date fixing_date,
                                                   double bump_bp);

}  // namespace zadezozad::market
