#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "curves/wrapped_curve.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// One labelled shock node: its time in years from the base's reference date
// and its continuously compounded zero-rate shift.
struct ShockNode {
    double tau;
    std::string label;
    double magnitude;
};

// Whether a zero-rate shift linear in time between its nodes and flat outside
// them bends the log discount factor, or a move the tape reads, between its
// nodes. One node shifts every date alike, and so does its move. With several,
// magnitudes on the tape are inputs, and each one's move is its weight times
// time, which bends at the nodes whatever their values; magnitudes off it are
// numbers, and equal ones shift every date alike.
bool term_shift_bends(std::span<const ActiveReal> magnitudes);

// A base curve with labelled zero-rate shocks, linear in time between nodes
// and flat outside them: DF = DF_base x exp(-s(tau) x tau). Each shock is a
// tape input reported under its label, not among the pillar rows. It reads
// from where the base does (an FX-implied base from before its spot date).
class ShockedCurve final : public WrappedCurve {
public:
    // The same shift at every date.
    static std::expected<ShockedCurve, CurveError> parallel(CurveBox base, std::string label, double magnitude);
    // One node per time, strictly ascending, finite magnitudes, at least one node.
    static std::expected<ShockedCurve, CurveError> term(CurveBox base, std::vector<ShockNode> nodes);

    const std::vector<double>& taus() const { return taus_; }
    const std::vector<ActiveReal>& magnitudes() const { return magnitudes_; }
    const std::vector<std::string>& labels() const { return labels_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal discount(Date date) const override;
    ActiveReal log_discount(Date date) const override;
    void discount_run(Date first, std::span<double> out) const override;
    // The shocks (each registered once), then the base's inputs.
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    std::optional<std::vector<ScenarioShockRow>> scenario_shock_contributions(const Tape& tape) const override;
    // The base's nodes, with the shock nodes' dates where the shift bends
    // (term_shift_bends).
    std::vector<Date> node_dates() const override;
    // The copy's shocks lose their slots, so it registers them afresh.
    CurveBox clone_box() const override;

private:
    ShockedCurve() = default;

    // A shift that does not bend keeps the base's log-linear pieces.
    bool keeps_base_pieces() const override { return !term_shift_bends(magnitudes_); }

    // The shocks' part of the log discount factor at the date.
    ActiveReal log_shift(Date date) const;

    Date reference_date_;
    std::vector<double> taus_;
    std::vector<ActiveReal> magnitudes_;
    std::vector<std::string> labels_;
    time::TauAnchor tau_anchor_;
};

}  // namespace zadezozad::curves
