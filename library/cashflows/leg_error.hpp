#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zadezozad::cashflows {

// Why a per-period schedule could not be laid over a leg's periods.
struct ScheduleError {
    enum class Kind : std::uint8_t { StepsNotSorted, LengthMismatch };
    Kind kind = Kind::StepsNotSorted;
    std::size_t expected = 0;  // the number of accrual periods
    std::size_t actual = 0;    // the length of the schedule

    static ScheduleError steps_not_sorted() { return {Kind::StepsNotSorted, 0, 0}; }
    static ScheduleError length_mismatch(std::size_t expected, std::size_t actual) {
        return {Kind::LengthMismatch, expected, actual};
    }

    std::string display() const;
    std::string debug() const;
    friend bool operator==(const ScheduleError&, const ScheduleError&) = default;
};

// Why a leg could not be built. `Invalid` carries inputs refused where they
// enter the leg (numbers that are not finite, lags beyond their bound, a date
// step that leaves the calendar's range, a spread rule the fixing method
// cannot honour), so that no such input reaches a valuation.
struct LegError {
    enum class Kind : std::uint8_t { EmptySchedule, Schedule, Invalid };
    Kind kind = Kind::EmptySchedule;
    std::string_view field;  // "notional", "gearing", "spread" or "fixed_rate" for Schedule
    ScheduleError source;
    std::string text;  // the whole message of Invalid

    static LegError empty_schedule() { return {}; }
    static LegError schedule(std::string_view field, ScheduleError source) {
        return {Kind::Schedule, field, source, {}};
    }
    static LegError invalid(std::string text) { return {Kind::Invalid, {}, {}, std::move(text)}; }

    std::string display() const;
    std::string debug() const;
    friend bool operator==(const LegError&, const LegError&) = default;
};

}  // namespace zadezozad::cashflows
