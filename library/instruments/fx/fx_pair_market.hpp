#pragma once

// The market of one currency pair as the FX instruments and the
// cross-currency swap read it: the two collateral-keyed discount curves and
// the spot, which settles on the pair's spot date. Every outright grows from
// that date, so a forward struck at the quoted outrights of an FX-implied
// curve values at zero, and today's value of a foreign amount is taken at the
// spot carried back from the spot date.

#include <expected>
#include <string_view>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/fx/fx_instrument_error.hpp"
#include "market/market_context.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::instruments {

// S x DF_base(date) / DF_quote(date) on the curves as they stand: a spot for
// value today. Recorded when a tape is active.
ActiveReal fx_forward(const ActiveReal& spot, const curves::YieldCurve& base, const curves::YieldCurve& quote,
                      Date date);

struct FxPairMarket {
    time::Currency base;
    time::Currency quote;
    curves::SharedCurve base_curve;
    curves::SharedCurve quote_curve;
    ActiveReal spot;  // quote units per base unit, for value on spot_date
    Date spot_date;

    // Both discount curves under `collateral`, then the spot base -> quote,
    // then the pair's spot date from the context's valuation date.
    static std::expected<FxPairMarket, FxInstrumentError> resolve(const market::MarketContext& ctx,
                                                                   time::Currency base, time::Currency quote,
                                                                   std::string_view collateral);

    // Refused when either curve cannot be read on `date` (a date before its
    // reference date: a value date already past), naming `what` the date is,
    // the date and the curve's reference date.
    std::expected<void, FxInstrumentError> check_readable(Date date, std::string_view what) const;
    // forward(date) once the date is readable.
    std::expected<ActiveReal, FxInstrumentError> checked_forward(Date date, std::string_view what) const;

    ActiveReal base_discount(Date date) const;
    ActiveReal quote_discount(Date date) const;
    // The outright for value on `date`: S [D_b(v) / D_b(s)] / [D_q(v) / D_q(s)].
    ActiveReal forward(Date date) const;
    // Quote units today per base unit today: S D_q(s) / D_b(s).
    ActiveReal today_rate() const;
};

// The index's rate for a fixing date: on or before the valuation date the
// published fixing, a tape input of an armed context so that it carries
// risk; after it, the context's forward for the fixing's value date.
std::expected<ActiveReal, market::PricingError> fx_index_rate(const market::MarketContext& ctx,
                                                              const indices::FxIndex& index, Date fixing_date,
                                                              std::string_view collateral);

// A present value in `from` restated in `to` at today's rate of the pair's
// curves under `collateral`; unchanged when the currencies agree.
std::expected<ActiveReal, FxInstrumentError> convert_present_value(const market::MarketContext& ctx,
                                                                   const ActiveReal& value, time::Currency from,
                                                                   time::Currency to, std::string_view collateral);

}  // namespace zadezozad::instruments
