#pragma once

#include <cstdint>
#include <string>

#include "statics/calendars/calendar.hpp"

namespace zadezozad::templates {

// An outright-bond market; the bond is resolved by security id on the product.
struct BondTemplate {
    std::string name;  // the registry code
    calendars::CalendarHandle calendar;  // settlement calendar
    std::uint16_t settlement_days = 0;
    // Carried and copied; 0 in every built-in row.
    std::uint8_t quote_units = 0;
};

}  // namespace zadezozad::templates
