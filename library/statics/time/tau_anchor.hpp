#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::time {

// A curve's time coordinate: the year fraction from its reference date,
// either whole days over a fixed basis (fast, and the same for every date
// pair) or the day count's own year fraction.
struct TauAnchor {
    DayCountFraction day_count = DayCountFraction::Act365Fixed;
    Date reference_date;
    // Day number of the reference date, 1 January of year 1 being day 1.
    std::int32_t reference_ordinal = 0;
    // Days per year when time is whole days over a fixed basis.
    std::optional<double> fast_basis;

    // ACT/360 and ACT/365.FIXED take the fixed basis 360 and 365; the other
    // conventions go through year_fraction.
    static TauAnchor from_day_count(DayCountFraction day_count, Date reference_date);
    // The piecewise discount curves' anchor: whole days over 365.
    static TauAnchor days_over_365(Date reference_date);

    double time(Date date) const;
    std::string debug() const;
};

// Day number of a date, 1 January of year 1 being day 1.
std::int32_t day_ordinal(Date date);

}  // namespace zadezozad::time
