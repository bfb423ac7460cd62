#pragma once

#include <expected>

#include "statics/bonds/bond_measure.hpp"
#include "statics/bonds/quote_units.hpp"
#include "statics/bonds/static_error.hpp"

namespace zadezozad::bonds {

// A bond quote: a number, what it measures and in which units. No
// combination of measure and units is refused here.
struct BondQuote {
    double value = 0.0;
    BondMeasure measure = BondMeasure::CleanPrice;
    QuoteUnits units = QuoteUnits::PercentOfPar;

    // The value must be finite.
    static std::expected<BondQuote, StaticError> create(double value, BondMeasure measure, QuoteUnits units) {
        if (!is_finite_input(value)) return std::unexpected(StaticError::not_finite("value", value));
        return BondQuote{value, measure, units};
    }
};

}  // namespace zadezozad::bonds
