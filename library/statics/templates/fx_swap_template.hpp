#pragma once

#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/time/business_day_convention.hpp"

namespace zadezozad::templates {

// An FX swap as a calibration pillar: it pins the foreign currency's discount
// curve against the collateral currency's.
struct FxSwapTemplate {
    std::string name;  // in entry-name style, "usd_eur_fxswap"
    std::string foreign_ccy;
    std::string collateral_ccy;
    calendars::CalendarHandle calendar;  // joint calendar of both centres
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::Following;
};

}  // namespace zadezozad::templates
