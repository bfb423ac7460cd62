#pragma once

#include <string>

#include "statics/calendars/calendar.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::templates {

// The FX fixing of a mark-to-market resetting cross-currency swap, in the form
// the FX index constructor takes it.
struct FxIndexSpec {
    std::string pair;            // base then quote in market order, "EURUSD"
    std::string reset_currency;  // the currency of the leg whose notional resets
    time::Period reset_lag;
    calendars::CalendarHandle publication_calendar;
};

}  // namespace zadezozad::templates
