#pragma once

#include <cstdint>
#include <string>

namespace zadezozad::calendars {

// Why a calendar could not be built or could not answer. The searches fail
// only when they would step past the first or last representable date; the
// build failures are inputs a caller can reach (a weekend that closes every
// day, a holiday far outside any financial horizon, a huge joint list).
struct CalendarError {
    enum class Kind : std::uint8_t {
        OverflowToBusinessDay,
        UnderflowToBusinessDay,
        OverflowBusinessDays,
        UnderflowBusinessDays,
        OverflowToSettlementDay,
        UnderflowToSettlementDay,
        DateArithmetic,      // a tenor step left the date range; `detail` holds the date error's text
        SettlementLagOverflow,
        AllDaysClosed,       // `detail` names the calendar kind being built
        HolidayOutOfRange,   // `detail` holds the holiday
        TooManyMembers,      // `detail` holds the member count
        ScheduleTooLong,     // `detail` holds the schedule's description
    };
    Kind kind;
    std::string detail;

    std::string display() const;
    friend bool operator==(const CalendarError&, const CalendarError&) = default;
};

}  // namespace zadezozad::calendars
