#include "cashflows/leg_error.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"

namespace zadezozad::cashflows {

std::string ScheduleError::display() const {
    if (kind == Kind::StepsNotSorted) return "schedule step dates must be in ascending order";
    return fmt::format("schedule length {} does not match {} periods", actual, expected);
}

std::string ScheduleError::debug() const {
    if (kind == Kind::StepsNotSorted) return "StepsNotSorted";
    return fmt::format("LengthMismatch {{ expected: {}, actual: {} }}", expected, actual);
}

std::string LegError::display() const {
    switch (kind) {
        case Kind::EmptySchedule:
            return "leg schedule is empty: a leg needs at least two dates to carry one accrual period, and a leg "
                   "with no periods prices to exactly zero. Generate or supply a schedule spanning the leg's life";
        case Kind::Schedule:
            return fmt::format("{} schedule does not fit the leg: {}", field, source.display());
        case Kind::Invalid:
            break;
    }
    return text;
}

std::string LegError::debug() const {
    switch (kind) {
        case Kind::EmptySchedule:
            return "EmptySchedule";
        case Kind::Schedule:
            return fmt::format("Schedule {{ field: {}, source: {} }}", core::debug_quote(field), source.debug());
        case Kind::Invalid:
            break;
    }
    return fmt::format("Invalid({})", core::debug_quote(text));
}

}  // namespace zadezozad::cashflows
