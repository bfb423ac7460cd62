#pragma once

#include <expected>
#include <string>

#include "curves/credit/default_term_structure.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// A labelled parallel hazard shift laid over any survival curve. The shift is
// a tape input of its own, so a scenario can read the sensitivity to its
// magnitude back under its label.
class ShockedSurvivalCurve final : public DefaultTermStructure {
public:
    // `base` is a private copy of the curve to shock; the shift (a decimal
    // hazard per year, 0.001 for 10bp) must be finite.
    static std::expected<ShockedSurvivalCurve, CreditCurveError> create(OwnedDefaultCurve base, double shift,
                                                                         std::string label);

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    time::DayCountFraction day_count() const override { return base_->day_count(); }
    // S_base(d) * exp(-shift * t).
    Result survival_probability(Date date) const override;
    Result log_survival_probability(Date date) const override;
    Result log_survival_within_day(Date day, double fraction) const override;
    Result hazard_rate(Date date) const override;
    // The base's, each times the shift's factor as survival_probability takes it.
    void survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const override;
    // A parallel shift keeps the base's flat pieces.
    bool hazard_flat_between_nodes() const override { return base_->hazard_flat_between_nodes(); }
    // The shift is linear in the base's time: the base's dates and that
    // time's kinks.
    void node_dates(Date from, Date to, std::vector<Date>& out) const override {
        base_->node_dates(from, to, out);
        add_time_kinks(tau_anchor_.day_count, tau_anchor_.reference_date, from, to, out);
    }
    bool log_linear_between_nodes() const override { return base_->log_linear_between_nodes(); }
    // The base's under both shifts: they share its time.
    std::optional<LogSurvivalPeak> highest_log_survival(double shift, Date from) const override {
        return base_->highest_log_survival(shift + shift_.value(), from);
    }
    // The base curve's nodes, unshifted.
    std::vector<std::pair<Date, double>> nodes() const override { return base_->nodes(); }
    // The shift first, then the base curve's own parameters.
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    // The base curve's rows; the shift reports through the shock rows.
    std::optional<std::vector<PillarRiskRow>> risk_contributions(const Tape& tape) const override {
        return base_->risk_contributions(tape);
    }
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override;
    // A copy over the base's copy, with the shift's slot cleared.
    OwnedDefaultCurve clone_box() const override;

    const DefaultTermStructure& base() const { return *base_; }
    const ActiveReal& shift() const { return shift_; }
    const std::string& label() const { return label_; }
    const time::TauAnchor& tau_anchor() const { return tau_anchor_; }

private:
    ShockedSurvivalCurve(OwnedDefaultCurve base, ActiveReal shift, std::string label);

    OwnedDefaultCurve base_;
    Date reference_date_;
    time::TauAnchor tau_anchor_;
    ActiveReal shift_;
    std::string label_;
};

}  // namespace zadezozad::curves
