/*
 * Supplies what a survival curve can derive from its own survival_probability, hazard_rate, nodes
 * and debug: logs, default probability and density, batch reads and cut dates. Errors from those
 * calls are passed on unchanged, except in the batch read, which has no error channel and writes
 * NaN.
 */
#include "curves/credit/default_term_structure.hpp"

#include <algorithm>
#include <limits>

#include "statics/time/year_fraction_kinks.hpp"

namespace zadezozad::curves {

DefaultTermStructure::Result DefaultTermStructure::log_survival_probability(Date date) const {
    auto survival = survival_probability(date);
    if (!survival) return survival;
    // Written as a negated comparison so that a NaN survival is refused along with zero and
    // negative ones.
    if (!(survival->value() > 0.0)) {
        // The curve is named by its kind, the first word of its dump.
        std::string curve = debug();
        // A dump starting "FlatHazardCurve {" leaves "FlatHazardCurve". With no space in it, find
        // gives npos and min keeps the whole text.
        curve.resize(std::min(curve.size(), curve.find(' ')));
        return std::unexpected(CreditCurveError::survival_underflow(std::move(curve), date));
    }
    return log(*survival);
}

DefaultTermStructure::Result DefaultTermStructure::log_survival_within_day(Date day, double fraction) const {
    auto start = log_survival_probability(day);
    // At fraction 0 the next day is not read, so an underflow there cannot fail a query that does
    // not need it.
    if (!start || fraction == 0.0) return start;
    auto end = log_survival_probability(next_day(day));
    if (!end) return end;
    return within_day(*start, *end, fraction);
}

DefaultTermStructure::Result DefaultTermStructure::default_probability(Date date) const {
    auto survival = survival_probability(date);
    if (!survival) return survival;
    return ActiveReal(1.0) - *survival;
}

DefaultTermStructure::Result DefaultTermStructure::default_density(Date date) const {
    // If both reads would fail, the caller gets the hazard's error.
    auto hazard = hazard_rate(date);
    if (!hazard) return hazard;
    auto survival = survival_probability(date);
    if (!survival) return survival;
    return *hazard * *survival;
}

void DefaultTermStructure::survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const {
    out.clear();
    out.reserve(dates.size());
    for (const Date date : dates) {
        auto survival = survival_probability(date);
        // Dates are checked by the caller; one before the reference date
        // reads as no number, so a value built on it is refused as not finite.
        out.push_back(survival ? *survival : ActiveReal(std::numeric_limits<double>::quiet_NaN()));
    }
}

void DefaultTermStructure::node_dates(Date from, Date to, std::vector<Date>& out) const {
    out.clear();
    for (const auto& [date, value] : nodes()) out.push_back(date);
    // The merge that follows needs ascending dates in `out`. Nodes outside [from, to] are kept;
    // the range limits only the kinks.
    std::sort(out.begin(), out.end());
    add_time_kinks(day_count(), reference_date(), from, to, out);
}

void DefaultTermStructure::add_time_kinks(time::DayCountFraction day_count, Date reference, Date from, Date to,
                                          std::vector<Date>& out) {
    const std::size_t middle = out.size();
    time::year_fraction_kinks(day_count, reference, from, to, out);
    time::merge_appended(out, middle);
}

std::optional<std::vector<ScenarioShockRow>> DefaultTermStructure::scenario_shock_contributions(const Tape&) const {
    return std::nullopt;
}

}  // namespace zadezozad::curves
