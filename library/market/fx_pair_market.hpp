#pragma once

// The market of one currency pair as every kind reads it: the two
// collateral-keyed discount curves and the spot, which settles on the pair's
// spot date. Every outright grows from that date, so a forward struck at the
// quoted outrights of an FX-implied curve values at zero, and today's value
// of a foreign amount is taken at the spot carried back from the spot date.

#include <expected>
#include <string_view>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "market/fx_pair_error.hpp"
#include "market/market_context.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

struct FxPairMarket {
    time::Currency base;
    time::Currency quote;
    curves::SharedCurve base_curve;
    curves::SharedCurve quote_curve;
    ActiveReal spot;  // quote units per base unit, for value on spot_date
    Date spot_date;

    // Both discount curves under `collateral`, then the spot base -> quote,
    // then the pair's spot date from the context's valuation date.
    static std::expected<FxPairMarket, FxPairError> resolve(const MarketContext& ctx, time::Currency base,
                                                            time::Currency quote, std::string_view collateral);

    // Refused when either curve cannot be read on `date` (a date before its
    // reference date: a value date already past), naming `what` the date is,
    // the date and the curve's reference date.
    std::expected<void, PricingError> check_readable(Date date, std::string_view what) const;
    // forward(date) once the date is readable.
    std::expected<ActiveReal, PricingError> checked_forward(Date date, std::string_view what) const;

    ActiveReal base_discount(Date date) const;
    ActiveReal quote_discount(Date date) const;
    // The outright for value on `date`: S [D_b(v) / D_b(s)] / [D_q(v) / D_q(s)].
    ActiveReal forward(Date date) const;
    // Quote units today per base unit today: S D_q(s) / D_b(s).
    ActiveReal today_rate() const;
};

}  // namespace zadezozad::market
