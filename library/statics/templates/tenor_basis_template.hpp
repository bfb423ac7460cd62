#pragma once

#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/period.hpp"
#include "statics/time/roll_convention.hpp"

namespace zadezozad::templates {

struct TenorBasisLeg {
    // The index's own name ("ESTR", "EURIBOR"), as quoted on the leg.
    std::string index;
    // The registry code the leg's index was resolved from ("EUR-EURIBOR-6M").
    // Two legs of one family share `index`, so the curve of each leg must be
    // found by this code, or the 6M leg would project on the 3M index.
    std::string index_code;
    calendars::CalendarHandle calendar;
    time::Frequency frequency = time::Frequency::Quarterly;
    time::RollConvention roll = time::RollConvention::None;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
};

// Single-currency float against float, starting at spot (the spot lag on
// the first leg's calendar) and running the quoted tenor from there.
struct TenorBasisTemplate {
    std::string name;  // the registry code
    TenorBasisLeg first_leg;
    TenorBasisLeg second_leg;
    time::Period spot_lag;
};

}  // namespace zadezozad::templates
