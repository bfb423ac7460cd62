#pragma once

#include "curves/credit/carried_hazard_shifts.hpp"
#include "curves/credit/default_term_structure.hpp"

namespace zadezozad::curves {

// A survival curve under the hazard shifts a roll carried down to it:
// S = S_base x exp(shift), the shift summed as CarriedHazardShifts keeps it.
// It answers as the shifted curves it stands for: the last shift is a tape
// input reported under its label, the nodes and pillars are the base's.
class CarriedHazardCurve final : public DefaultTermStructure {
public:
    CarriedHazardCurve(OwnedDefaultCurve base, CarriedHazardShifts shifts)
        : base_(std::move(base)), shifts_(std::move(shifts)) {}

    const DefaultTermStructure& base() const { return *base_; }
    const CarriedHazardShifts& shifts() const { return shifts_; }

    std::string debug() const override;
    Date reference_date() const override { return base_->reference_date(); }
    time::DayCountFraction day_count() const override { return base_->day_count(); }
    Result survival_probability(Date date) const override;
    Result log_survival_probability(Date date) const override;
    Result log_survival_within_day(Date day, double fraction) const override;
    Result hazard_rate(Date date) const override;
    void survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const override;
    bool hazard_flat_between_nodes() const override { return base_->hazard_flat_between_nodes(); }
    // The shifts run in time counted from days moved by their rolls, linear
    // in days between that time's kinks: the base's dates and those kinks,
    // moved back to the days that read them.
    void node_dates(Date from, Date to, std::vector<Date>& out) const override {
        base_->node_dates(from, to, out);
        shifts_.add_time_kinks(from, to, out);
    }
    bool log_linear_between_nodes() const override { return base_->log_linear_between_nodes(); }
    // The base's under the shifts' hazard: each shift's time runs with the
    // base's from the day it was laid, so together they are that hazard over
    // the base's time and a constant (to a day's time under the 30/360
    // counts, whose time does not add up over dates).
    std::optional<LogSurvivalPeak> highest_log_survival(double shift, Date from) const override;
    std::vector<std::pair<Date, double>> nodes() const override { return base_->nodes(); }
    // The last shift first, then the base curve's own parameters.
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    std::optional<std::vector<PillarRiskRow>> risk_contributions(const Tape& tape) const override {
        return base_->risk_contributions(tape);
    }
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override {
        return shifts_.live_rows(tape);
    }
    OwnedDefaultCurve clone_box() const override {
        return std::make_unique<CarriedHazardCurve>(base_->clone_box(), shifts_.passive_copy());
    }

private:
    OwnedDefaultCurve base_;
    CarriedHazardShifts shifts_;
};

}  // namespace zadezozad::curves
