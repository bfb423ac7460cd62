#pragma once

#include <expected>

#include "curves/credit/default_term_structure.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// One constant hazard rate h: S(t) = exp(-h t).
class FlatHazardCurve final : public DefaultTermStructure {
public:
    // h must be finite and non-negative (0 is a curve that never defaults).
    static std::expected<FlatHazardCurve, CreditCurveError> create(
        Date reference_date, double hazard, time::DayCountFraction day_count = time::DayCountFraction::Act365Fixed);

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    time::DayCountFraction day_count() const override { return day_count_; }
    Result survival_probability(Date date) const override;
    Result log_survival_probability(Date date) const override;
    // The hazard itself, with its tape slot.
    Result hazard_rate(Date date) const override;
    // Empty: the curve has no dated pillars.
    std::vector<std::pair<Date, double>> nodes() const override { return {}; }
    // One piece from the reference date on, with no node to split it.
    bool hazard_flat_between_nodes() const override { return true; }
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    // One row at the reference date: the sensitivity per unit hazard.
    std::optional<std::vector<PillarRiskRow>> risk_contributions(const Tape& tape) const override;
    OwnedDefaultCurve clone_box() const override;

    const ActiveReal& hazard() const { return hazard_; }
    const time::TauAnchor& tau_anchor() const { return tau_anchor_; }

private:
    FlatHazardCurve(Date reference_date, double hazard, time::DayCountFraction day_count);

    Date reference_date_;
    ActiveReal hazard_;
    time::DayCountFraction day_count_;
    time::TauAnchor tau_anchor_;
};

}  // namespace zadezozad::curves
