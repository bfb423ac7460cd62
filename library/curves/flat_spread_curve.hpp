#pragma once

#include <expected>

#include "curves/derived_curve.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// A constant, continuously compounded zero-rate spread over an owned base:
// DF = DF_base x exp(-spread x days / 365). The spread is a plain number and
// never on the tape; risk is the base's.
class FlatSpreadCurve final : public DerivedCurve {
public:
    static std::expected<FlatSpreadCurve, CurveError> create(CurveBox base, double spread);

    const YieldCurve& base() const { return *base_; }
    double spread() const { return spread_; }

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    Date earliest_readable_date() const override {
        return latest_of({reference_date_, base_->earliest_readable_date()});
    }
    ActiveReal discount(Date date) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override { return base_->register_pillars_as_inputs(); }
    RiskRows risk_contributions(const Tape& tape) const override { return base_->risk_contributions(tape); }
    // A flat spread bends nowhere: the base's nodes.
    std::vector<Date> node_dates() const override { return base_->node_dates(); }
    CurveBox clone_box() const override;

private:
    friend class SpreadOverlay;
    FlatSpreadCurve(CurveBox base, double spread);

    CurveBox base_;
    double spread_;
    Date reference_date_;
    time::TauAnchor tau_anchor_;
};

// exp(-spread x days / 365) from the reference date, shared with the borrowed
// SpreadOverlay. Unclamped: before the reference date a positive spread lifts
// the factor above the base's.
double flat_spread_factor(double spread, Date reference_date, Date date);

}  // namespace zadezozad::curves
