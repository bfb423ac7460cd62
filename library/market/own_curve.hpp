#pragma once

#include "curves/yield_curve.hpp"

namespace zadezozad::market {

// A role's curve of its own over a state of a calibration's curve that other
// roles hold too: where the calibration's key holds that curve in another
// state, each role holding this one is moved alone by a shock, yet the state
// it shares stays known, so the roles are one curve again once no key holds
// the calibration. It reads and reports as the state does.
class OwnCurve final : public curves::YieldCurve {
public:
    explicit OwnCurve(curves::SharedCurve state) : state_(std::move(state)) {}

    const curves::SharedCurve& state() const { return state_; }

    std::string debug() const override { return state_->debug(); }
    Date reference_date() const override { return state_->reference_date(); }
    Date earliest_readable_date() const override { return state_->earliest_readable_date(); }
    ActiveReal discount(Date date) const override { return state_->discount(date); }
    ActiveReal log_discount(Date date) const override { return state_->log_discount(date); }
    ActiveReal zero_rate(Date date) const override { return state_->zero_rate(date); }
    ActiveReal forward_rate(Date start, Date end) const override { return state_->forward_rate(start, end); }
    void discount_run(Date first, std::span<double> out) const override { state_->discount_run(first, out); }
    // The state is shared with other roles: a copy of it is registered.
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    curves::RiskRows risk_contributions(const Tape& tape) const override { return state_->risk_contributions(tape); }
    std::optional<std::string_view> adjoint_refusal() const override { return state_->adjoint_refusal(); }
    std::optional<std::vector<time::KnotKind>> pillar_knot_kinds() const override {
        return state_->pillar_knot_kinds();
    }
    std::optional<std::vector<curves::ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override {
        return state_->scenario_shock_contributions(tape);
    }
    std::vector<Date> node_dates() const override { return state_->node_dates(); }
    bool log_linear_between_nodes() const override { return state_->log_linear_between_nodes(); }
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override { state_->time_kinks(from, to, out); }
    bool log_linear_between_kinks() const override { return state_->log_linear_between_kinks(); }
    curves::CurveBox clone_box() const override;

private:
    curves::SharedCurve state_;
};

}  // namespace zadezozad::market
