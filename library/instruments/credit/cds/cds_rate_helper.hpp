#pragma once

#include <expected>
#include <string>

#include "instruments/credit/cds/cds_static.hpp"

namespace zadezozad::instruments::credit {

// One market CDS quote: the unit-notional payer contract to its maturity and
// the quote, a running spread or an upfront in points at a standard coupon.
// It carries no recovery: the calibration supplies one for all quotes.
struct CdsRateHelper {
    enum class Kind : std::uint8_t { Spread = 0, Upfront = 1 };

    CdsStatic cds;
    Kind kind = Kind::Spread;
    double points = 0.0;  // upfront quotes only
    double quote = 0.0;   // the spread, or the points
    Date trade_date;      // the valuation the quote was taken on

    // Spread and points must be finite.
    static std::expected<CdsRateHelper, CreditError> spread(Date valuation, Date maturity, double spread);
    static std::expected<CdsRateHelper, CreditError> upfront(Date valuation, Date maturity, double points,
                                                             double standard_coupon);

    Date pillar_date() const { return cds.maturity_date; }
    // "quote 110.0 of the CDS maturing 2031-06-20", with a hint when the
    // quote's scale is off (a spread above 1 is bp given for a decimal).
    std::string describe() const;
};

}  // namespace zadezozad::instruments::credit
