#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/templates/date_generation.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"
#include "statics/time/roll_convention.hpp"

namespace zadezozad::templates {

// The standard ISDA single-name CDS conventions.
struct CdsTemplate {
    std::string name;       // "CDS-STANDARD"
    time::Period spot_lag;  // protection starts this long after the trade date
    // Carried and copied; the standard contract applies neither (0D, absent).
    time::Period second_lag;
    calendars::CalendarHandle calendar;  // WeekendsOnly
    std::optional<calendars::CalendarHandle> second_calendar;
    double coupon = 0.0;  // standard running coupon
    time::Frequency frequency = time::Frequency::Quarterly;
    time::RollConvention roll = time::RollConvention::Imm20;
    DateGeneration date_generation = DateGeneration::Cds;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::Following;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
};

// A standard credit index family; its constituents trade on `cds`.
struct CreditIndexTemplate {
    std::string family;  // "ITRAXX.EUROPE", "CDX.NA.IG"
    std::string currency;
    CdsTemplate cds;
    double coupon = 0.0;    // used when the trade gives no coupon of its own
    double recovery = 0.0;  // the family's standard recovery rate
    // The series the family's roll calendar counts from and its launch date:
    // a new series launches every six months (20 March, 20 September).
    std::uint32_t anchor_series = 0;
    Date anchor_launch;
};

}  // namespace zadezozad::templates
