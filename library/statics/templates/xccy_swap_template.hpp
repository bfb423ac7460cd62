#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "statics/calendars/calendar.hpp"
#include "statics/templates/csa.hpp"
#include "statics/templates/mtm_fx_index.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::templates {

// A leg's coupon kind. A fixed leg takes the swap's fixed rate; the other two
// are floating legs.
struct XccyCoupon {
    enum class Kind : std::uint8_t { Fixed, Overnight, Term } kind = Kind::Fixed;
    // Carried by the floating kinds; 0 in every built-in row and read by nothing.
    std::uint8_t setting = 0;
};

struct XccyLegTemplate {
    std::string currency;
    // The leg's own lags as the market quotes them (spot, payment, fixing).
    // Products and helpers date the swap from the template's spot lag and the
    // trade, so nothing reads these three.
    time::Period spot_lag;
    time::Period payment_lag;
    time::Period fixing_lag;
    calendars::CalendarHandle calendar;
    time::Frequency frequency = time::Frequency::Quarterly;  // Once: a single period
    XccyCoupon coupon;
    bool end_of_month = false;  // set: the schedule rolls on month ends
    // Carried and copied; 0 in every built-in leg.
    std::uint8_t setting = 0;
    time::BusinessDayConvention business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
};

struct XccySwapTemplate {
    std::string name;  // the registry code
    XccyLegTemplate first_leg;  // the leg of the code's first currency
    XccyLegTemplate second_leg;
    CsaSpec csa;
    // Present (and empty in every built-in row) for mark-to-market resetting
    // swaps; only its presence is read.
    std::optional<std::vector<Date>> mtm_reset;
    std::optional<std::string> non_deliverable;
    // The leg whose currency is the FxIndexSpec's reset currency resets its notional.
    std::optional<FxIndexSpec> fx_index;
    time::Period spot_lag;
    // Carried and copied; 1 in USD-BRL-ZERO, 0 elsewhere; read by nothing.
    std::uint8_t setting = 0;
    bool quote_on_second_leg = false;
};

}  // namespace zadezozad::templates
