#pragma once

#include <cstdint>

#include "curves/derived_curve.hpp"

namespace zadezozad::curves {

// A curve moved to a later valuation date keeping its shape in time to
// maturity: DF(d) = DF_base(d - shift_days).
class RolledCurve final : public DerivedCurve {
public:
    RolledCurve(CurveBox base, std::int64_t shift_days, Date reference_date)
        : base_(std::move(base)), shift_days_(shift_days), reference_date_(reference_date) {}
    // The roll of the market context: the shift is the days from the base's
    // reference date to the new one.
    static RolledCurve roll_to(CurveBox base, Date new_reference_date);

    std::int64_t shift_days() const { return shift_days_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal discount(Date date) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override { return base_->register_pillars_as_inputs(); }
    RiskRows risk_contributions(const Tape& tape) const override { return base_->risk_contributions(tape); }
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override {
        return base_->scenario_shock_contributions(tape);
    }
    CurveBox clone_box() const override {
        return std::make_unique<RolledCurve>(base_->clone_box(), shift_days_, reference_date_);
    }

private:
    CurveBox base_;
    std::int64_t shift_days_;
    Date reference_date_;
};

}  // namespace zadezozad::curves
