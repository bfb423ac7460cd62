#include "curves/credit/carried_hazard_curve.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zadezozad::curves {

DefaultTermStructure::Result CarriedHazardCurve::survival_probability(Date date) const {
    auto base = base_->survival_probability(date);
    if (!base) return base;
    return *base * exp(shifts_.log_shift(date));
}

DefaultTermStructure::Result CarriedHazardCurve::log_survival_probability(Date date) const {
    auto base = base_->log_survival_probability(date);
    if (!base) return base;
    return *base + shifts_.log_shift(date);
}

DefaultTermStructure::Result CarriedHazardCurve::log_survival_within_day(Date day, double fraction) const {
    auto base = base_->log_survival_within_day(day, fraction);
    if (!base) return base;
    return *base + within_day(shifts_.log_shift(day), shifts_.log_shift(next_day(day)), fraction);
}

DefaultTermStructure::Result CarriedHazardCurve::hazard_rate(Date date) const {
    auto base = base_->hazard_rate(date);
    if (!base) return base;
    return *base + shifts_.hazard_shift();
}

void CarriedHazardCurve::survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const {
    base_->survival_probabilities(dates, out);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = out[k] * exp(shifts_.log_shift(dates[k]));
}

std::vector<ActiveReal> CarriedHazardCurve::register_pillars_as_inputs() {
    std::vector<ActiveReal> registered = shifts_.register_live(active_tape());
    std::vector<ActiveReal> base = base_->register_pillars_as_inputs();
    registered.insert(registered.end(), base.begin(), base.end());
    return registered;
}

std::optional<LogSurvivalPeak> CarriedHazardCurve::highest_log_survival(double shift, Date from) const {
    const double hazard = shifts_.hazard_shift().value();
    auto peak = base_->highest_log_survival(shift + hazard, from);
    if (!peak) return peak;
    const Date at = std::max(from, reference_date());
    peak->value += shifts_.log_shift(at).value() + hazard * day_count().year_fraction(reference_date(), at);
    return peak;
}

std::string CarriedHazardCurve::debug() const {
    return fmt::format("CarriedHazardCurve {{ base: {}, shifts: {} }}", base_->debug(), shifts_.debug());
}

}  // namespace zadezozad::curves
