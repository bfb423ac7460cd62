#include "statics/calendars/calendar_error.hpp"

#include <fmt/format.h>

namespace zadezozad::calendars {

std::string CalendarError::display() const {
    switch (kind) {
        case Kind::OverflowToBusinessDay: return "date overflow advancing to business day";
        case Kind::UnderflowToBusinessDay: return "date underflow advancing to business day";
        case Kind::OverflowBusinessDays: return "date overflow advancing business days";
        case Kind::UnderflowBusinessDays: return "date underflow advancing business days";
        case Kind::OverflowToSettlementDay: return "date overflow advancing to settlement day";
        case Kind::UnderflowToSettlementDay: return "date underflow advancing to settlement day";
        case Kind::DateArithmetic: return detail;
        case Kind::SettlementLagOverflow: return "date arithmetic overflow in settlement lag";
        case Kind::AllDaysClosed:
            return fmt::format("{} closes all seven weekdays; a calendar needs at least one open weekday", detail);
        case Kind::HolidayOutOfRange:
            return fmt::format("holiday {} is outside the supported range 1900-01-01 to 2299-12-31", detail);
        case Kind::TooManyMembers:
            return fmt::format("a joint calendar takes at most 64 members, the members of joint members "
                               "counted one by one; got {}",
                               detail);
        case Kind::ScheduleTooLong: return fmt::format("schedule {} would exceed 100000 dates", detail);
    }
    return "calendar error";
}

}  // namespace zadezozad::calendars
