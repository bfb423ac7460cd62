#pragma once

#include "curves/derived_curve.hpp"

namespace zadezozad::curves {

// A pricing-only view that borrows a base curve and adds one constant,
// continuously compounded spread. It lives inside one pricing call and must
// not outlive the curve it borrows; it cannot be copied or moved for that
// reason. Risk through an overlay is taken by registering the base.
class SpreadOverlay final : public DerivedCurve {
public:
    SpreadOverlay(const YieldCurve& base, double spread)
        : base_(&base), spread_(spread), reference_date_(base.reference_date()) {}
    SpreadOverlay(const SpreadOverlay&) = delete;
    SpreadOverlay& operator=(const SpreadOverlay&) = delete;

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    Date earliest_readable_date() const override {
        return latest_of({reference_date_, base_->earliest_readable_date()});
    }
    ActiveReal discount(Date date) const override;
    ActiveReal log_discount(Date date) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    RiskRows risk_contributions(const Tape& tape) const override { return base_->risk_contributions(tape); }
    std::optional<std::vector<time::KnotKind>> pillar_knot_kinds() const override {
        return base_->pillar_knot_kinds();
    }
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override {
        return base_->scenario_shock_contributions(tape);
    }
    // A flat spread bends nowhere: the base's nodes and pieces.
    std::vector<Date> node_dates() const override { return base_->node_dates(); }
    bool log_linear_between_nodes() const override { return base_->log_linear_between_nodes(); }
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override { base_->time_kinks(from, to, out); }
    bool log_linear_between_kinks() const override { return base_->log_linear_between_kinks(); }
    // An owned FlatSpreadCurve over a copy of the base, which can be registered.
    CurveBox clone_box() const override;

private:
    const YieldCurve* base_;
    double spread_;
    Date reference_date_;
};

}  // namespace zadezozad::curves
