#pragma once

#include <cstdint>
#include <string>

#include "statics/time/date.hpp"

namespace zadezozad::market {

// How rolling re-expresses each discount and projection curve at the target:
// Rigid keeps discount factors by calendar date (re-anchored to 1), so
// forwards are held: the carry roll. Implied keeps them by time to maturity,
// so the curve's shape is held in tenor space: the roll-down. Bootstrap is
// refused.
enum class RollMode : std::uint8_t { Rigid, Implied, Bootstrap };

struct RollError {
    enum class Kind : std::uint8_t {
        TargetNotAfter,
        BootstrapUnavailable,
        // A curve refused a date of the roll; carries the curve's own text.
        CurveQuery,
        // A term fixing on the target would accrue past the last date there
        // is; carries the index.
        PastRange,
    };
    Kind kind;
    Date valuation_date;
    Date target;
    std::string text;  // CurveQuery, PastRange

    std::string display() const;
};

}  // namespace zadezozad::market
