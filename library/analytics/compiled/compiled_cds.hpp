// The compiled pass's single-name CDS, valued name by name. Reads the trade.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "analytics/positions/trade.hpp"

namespace zadezozad::analytics {

// The single-name CDS trades of a pass, valued name by name: the trades on
// one discount curve, one survival curve and one currency share their
// integrals (`value_sharing_integrals`), each group valued on the pool and
// each trade's value independent of the others', so rows do not depend on the
// thread count. A trade is left to the per-trade path (which reports why)
// when its instrument is not built yet, its curves or recovery do not
// resolve, its curves cannot share integrals, its coupon is recorded, its
// value is not finite, or its currency does not convert.
struct CdsPass {
    std::vector<char> served;  // by trade: valued here; all four empty when none is
    std::vector<double> local;  // in the trade's currency
    std::vector<double> base;   // in the reporting currency
    std::vector<time::Currency> currency;
    // With a recording on the calling thread: the served trades' total in the
    // reporting currency as one statement over the survival probabilities,
    // the discount factors (one per curve and day) and the exchange rates read,
    // with partials taken by hand.
    std::optional<ActiveReal> recorded;
};

// `candidates[t]`: trade t has no other compiled form.
CdsPass compiled_cds(std::span<const Trade* const> trades, std::span<const char> candidates,
                     const time::Currency& reporting, const market::MarketContext& ctx, bool fan_out);

}  // namespace zadezozad::analytics
