#pragma once

#include <vector>

#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::time {

// Whether the year fraction grows by the same amount every day (ACT/360,
// ACT/365.FIXED): whatever is linear in it is linear in whole days.
constexpr bool runs_with_days(DayCountFraction day_count) {
    return day_count == DayCountFraction::Act365Fixed || day_count == DayCountFraction::Act360;
}

// The days in [from, to] on which the year fraction from `reference` changes
// its daily step, ascending, appended to `out`: none for a day count that runs
// with days; month ends and the days beside them under 30/360 and NL/365, year
// ends under ACT/ACT, the reference's anniversaries under ACT/ACT.AFB, weekends
// under BUS/252. Between two of these days the year fraction is linear in whole
// days, so a quantity linear in it (a flat hazard's log survival) is too, and
// an integral taking it so between daily samples may be cut only there.
void year_fraction_kinks(DayCountFraction day_count, Date reference, Date from, Date to, std::vector<Date>& out);

// Merges the ascending dates appended to `out` from `middle` on into the
// ascending dates before them, keeping one of each: a curve's node dates
// with the kinks of the time it runs in.
void merge_appended(std::vector<Date>& out, std::size_t middle);

}  // namespace zadezozad::time
