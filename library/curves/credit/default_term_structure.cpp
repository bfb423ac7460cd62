#include "curves/credit/default_term_structure.hpp"

namespace zadezozad::curves {

DefaultTermStructure::Result DefaultTermStructure::default_probability(Date date) const {
    auto survival = survival_probability(date);
    if (!survival) return survival;
    return ActiveReal(1.0) - *survival;
}

DefaultTermStructure::Result DefaultTermStructure::default_density(Date date) const {
    auto hazard = hazard_rate(date);
    if (!hazard) return hazard;
    auto survival = survival_probability(date);
    if (!survival) return survival;
    return *hazard * *survival;
}

std::optional<std::vector<ScenarioShockRow>> DefaultTermStructure::scenario_shock_contributions(const Tape&) const {
    return std::nullopt;
}

}  // namespace zadezozad::curves
