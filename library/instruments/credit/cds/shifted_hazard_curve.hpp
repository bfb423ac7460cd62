#pragma once

#include "curves/credit/default_term_structure.hpp"

namespace zadezozad::instruments::credit {

// A survival curve with a constant hazard added at every date: the transient
// curve a parallel credit sensitivity is taken on. Never pinned.
class ShiftedHazardCurve final : public curves::DefaultTermStructure {
public:
    ShiftedHazardCurve(curves::OwnedDefaultCurve base, ActiveReal shift) : base_(std::move(base)), shift_(shift) {}

    std::string debug() const override;
    Date reference_date() const override { return base_->reference_date(); }
    time::DayCountFraction day_count() const override { return base_->day_count(); }
    Result survival_probability(Date date) const override;
    Result log_survival_within_day(Date day, double fraction) const override;
    Result hazard_rate(Date date) const override;
    std::vector<std::pair<Date, double>> nodes() const override { return base_->nodes(); }
    // The shift is linear in the base's time from its reference date.
    void node_dates(Date from, Date to, std::vector<Date>& out) const override {
        base_->node_dates(from, to, out);
        add_time_kinks(base_->day_count(), base_->reference_date(), from, to, out);
    }
    bool log_linear_between_nodes() const override { return base_->log_linear_between_nodes(); }
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    std::optional<std::vector<curves::PillarRiskRow>> risk_contributions(const Tape&) const override {
        return std::nullopt;
    }
    curves::OwnedDefaultCurve clone_box() const override {
        return std::make_unique<ShiftedHazardCurve>(base_->clone_box(), shift_);
    }

private:
    curves::OwnedDefaultCurve base_;
    ActiveReal shift_;
};

}  // namespace zadezozad::instruments::credit
