#pragma once

#include <string>

#include "core/active_real.hpp"
#include "statics/time/compounding.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"

namespace zadezozad::time {

// How a rate is quoted: its day count, its compounding and, for Compounded
// only, the compounding frequency.
struct RateConvention {
    DayCountFraction day_count = DayCountFraction::Act365Fixed;
    Compounding compounding = Compounding::Continuous;
    Frequency frequency = Frequency::Annual;

    // The rate that discounts to `df` over `t` years; 0 (passive) for t <= 0.
    // Recorded on the active tape when `df` carries a slot, so the rate is
    // differentiable with respect to the discount factor; `t` is a constant.
    ActiveReal rate_from_discount(const ActiveReal& df, double t) const;

    // "RateConvention { day_count: Act360, compounding: Simple, frequency: Annual }".
    std::string debug() const;

    friend bool operator==(const RateConvention& a, const RateConvention& b) {
        return a.day_count == b.day_count && a.compounding == b.compounding && a.frequency == b.frequency;
    }
};

}  // namespace zadezozad::time
