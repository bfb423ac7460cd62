#include "statics/time/rate_convention.hpp"

#include <fmt/format.h>

namespace zadezozad::time {

ActiveReal RateConvention::rate_from_discount(const ActiveReal& df, double t) const {
    if (t <= 0.0) return ActiveReal(0.0);
    switch (compounding) {
        case Compounding::Simple: return (ActiveReal(1.0) / df - ActiveReal(1.0)) / ActiveReal(t);
        case Compounding::Continuous: return -log(df) / ActiveReal(t);
        case Compounding::Compounded: {
            const double n = frequency.periods_per_year();
            return ActiveReal(n) * (exp(log(df) * ActiveReal(-1.0 / (n * t))) - ActiveReal(1.0));
        }
    }
    return ActiveReal(0.0);
}

std::string RateConvention::debug() const {
    return fmt::format("RateConvention {{ day_count: {}, compounding: {}, frequency: {} }}", day_count.debug(),
                       compounding.debug(), frequency.debug());
}

}  // namespace zadezozad::time
