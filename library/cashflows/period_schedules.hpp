#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cashflows/leg_error.hpp"
#include "core/active_real.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::cashflows {

// The compact forms in which users give a leg's notional, compiled into one
// value per accrual period whenever the leg is rebuilt. A compiled value is
// the schedule's own active real, tape slot included, so recorded valuations
// differentiate with respect to the inputs themselves.
namespace notional {
struct Constant {
    ActiveReal value;
};
// Dated steps in the order given: a period takes the last step dated on or
// before its start (the first step when it precedes them all).
struct Steps {
    std::vector<std::pair<Date, ActiveReal>> steps;
};
// Period i has factors[i] x base; recorded as products of `base`.
struct Scaled {
    std::vector<double> factors;
    ActiveReal base;
};
struct PerPeriod {
    std::vector<ActiveReal> values;
};
}  // namespace notional

struct NotionalSchedule {
    std::variant<notional::Constant, notional::Steps, notional::Scaled, notional::PerPeriod> form;

    static NotionalSchedule constant(ActiveReal value) { return {notional::Constant{value}}; }
    static NotionalSchedule per_period(std::vector<ActiveReal> values) {
        return {notional::PerPeriod{std::move(values)}};
    }

    // One notional per period; `accrual_starts` decides which step applies.
    std::expected<std::vector<ActiveReal>, ScheduleError> compile_to_periods(std::size_t period_count,
                                                                             std::span<const Date> accrual_starts) const;
    // The constant notional, when the schedule has that form.
    const ActiveReal* constant_value() const;
};

// Gearing, spread and fixed-rate schedules: one value, or one per period.
namespace per_period {
struct Constant {
    ActiveReal value;
};
struct PerPeriod {
    std::vector<ActiveReal> values;
};
}  // namespace per_period

struct GearingSchedule {
    std::variant<per_period::Constant, per_period::PerPeriod> form;

    static GearingSchedule constant(ActiveReal value) { return {per_period::Constant{value}}; }
    static GearingSchedule per_period(std::vector<ActiveReal> values) {
        return {per_period::PerPeriod{std::move(values)}};
    }

    std::expected<std::vector<ActiveReal>, ScheduleError> compile_to_periods(std::size_t period_count) const;
};

using SpreadSchedule = GearingSchedule;
// The fixed rate of a fixed-rate leg takes the same two forms.
using RateSchedule = GearingSchedule;

}  // namespace zadezozad::cashflows

namespace zadezozad::cashflows {

// The leg-side steps of a rebuild: at least two boundary dates, then each
// schedule compiled over the periods and its values checked to be finite,
// failures named after the schedule's field.
std::expected<void, LegError> check_boundaries(std::span<const Date> schedule);
std::expected<std::vector<ActiveReal>, LegError> compile_notionals(const NotionalSchedule& notional,
                                                                   std::span<const Date> schedule);
std::expected<std::vector<ActiveReal>, LegError> compile_per_period(const GearingSchedule& values,
                                                                    std::span<const Date> schedule,
                                                                    std::string_view field);
// Refuses a number that is not finite, naming the input.
std::expected<void, LegError> check_finite(std::string_view field, double value);

}  // namespace zadezozad::cashflows
