#pragma once

#include <expected>

#include "curves/wrapped_curve.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// A constant, continuously compounded zero-rate spread over an owned base:
// DF = DF_base x exp(-spread x days / 365). The spread is a plain number and
// never on the tape; risk, pillars and anchoring are the base's.
class FlatSpreadCurve final : public WrappedCurve {
public:
    static std::expected<FlatSpreadCurve, CurveError> create(CurveBox base, double spread);

    double spread() const { return spread_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal discount(Date date) const override;
    ActiveReal log_discount(Date date) const override;
    // A spread laid on a curve makes another curve: the base's pillars read
    // none of the quotes of the calibration that solved it.
    RiskRows risk_contributions(const Tape& tape) const override {
        return without_origin(base_->risk_contributions(tape));
    }
    CurveBox clone_box() const override;

private:
    friend class SpreadOverlay;
    FlatSpreadCurve(CurveBox base, double spread);

    double spread_;
    Date reference_date_;
    time::TauAnchor tau_anchor_;
};

// exp(-spread x days / 365) from the reference date, shared with the borrowed
// SpreadOverlay. Unclamped: before the reference date a positive spread lifts
// the factor above the base's.
double flat_spread_factor(double spread, Date reference_date, Date date);

}  // namespace zadezozad::curves
