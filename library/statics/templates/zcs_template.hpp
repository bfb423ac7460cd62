#pragma once

#include <string>

#include "statics/time/accrual_compounding.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/period.hpp"
#include "statics/time/roll_convention.hpp"

namespace zadezozad::templates {

// Zero-coupon swap: one terminal fixed accrual against a floating side that
// compounds one term-rate reset per schedule period, both paid at maturity.
struct ZcsTemplate {
    std::string name;  // the registry code
    indices::IborIndex float_index;
    time::Period spot_lag;
    calendars::CalendarHandle calendar;
    time::Frequency float_frequency = time::Frequency::Quarterly;  // resets, not payments
    time::RollConvention roll = time::RollConvention::None;
    bool end_of_month = false;
    time::AccrualCompounding fixed_compounding = time::AccrualCompounding::Compounded;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    time::DayCountFraction fixed_day_count = time::DayCountFraction::Thirty360;
    time::DayCountFraction float_day_count = time::DayCountFraction::Act360;
};

}  // namespace zadezozad::templates
