#include "instruments/credit/cds/shifted_hazard_curve.hpp"

#include <fmt/format.h>

#include "core/panic.hpp"

namespace zadezozad::instruments::credit {

std::string ShiftedHazardCurve::debug() const {
    return fmt::format("ShiftedHazardCurve {{ base: {}, shift: AReal({}, slot={}) }}", base_->debug(), shift_.value(),
                       shift_.has_slot() ? static_cast<long long>(shift_.slot()) : -1LL);
}

curves::DefaultTermStructure::Result ShiftedHazardCurve::survival_probability(Date date) const {
    auto s = base_->survival_probability(date);
    if (!s) return s;
    const double t = base_->day_count().year_fraction(base_->reference_date(), date);
    return *s * exp(-shift_ * ActiveReal(t));
}

curves::DefaultTermStructure::Result ShiftedHazardCurve::log_survival_within_day(Date day, double fraction) const {
    auto s = base_->log_survival_within_day(day, fraction);
    if (!s) return s;
    const auto years = [&](Date d) { return base_->day_count().year_fraction(base_->reference_date(), d); };
    return *s - shift_ * ActiveReal(within_day(years(day), years(next_day(day)), fraction));
}

curves::DefaultTermStructure::Result ShiftedHazardCurve::hazard_rate(Date date) const {
    auto h = base_->hazard_rate(date);
    if (!h) return h;
    return *h + shift_;
}

std::vector<ActiveReal> ShiftedHazardCurve::register_pillars_as_inputs() {
    panic("ShiftedHazardCurve is transient and never pinned");
}

}  // namespace zadezozad::instruments::credit
