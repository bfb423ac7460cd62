#pragma once

#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::templates {

// A rate future. A quoted price P is the rate (100 - P) / 100.
struct FutureTemplate {
    std::string name;  // the registry code
    std::string index_name;
    // The registry code the index was resolved from ("EUR-EURIBOR-3M"): the
    // index's name is shared by its tenors, so products key their projection
    // curve by this code.
    std::string index_code;
    std::string currency;
    time::Period contract_tenor;
    calendars::CalendarHandle calendar;
    double contract_notional = 0.0;
    // The fixed period fraction that scales the payoff; not the day count.
    double contract_accrual = 0.0;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;

    // Money per 1.00 of price per contract; derived, never stored.
    double price_point_value() const { return contract_notional * contract_accrual / 100.0; }
};

// (100 - price) / 100.
inline double future_price_to_rate(double price) { return (100.0 - price) / 100.0; }

}  // namespace zadezozad::templates
