#pragma once

#include <expected>
#include <span>
#include <utility>

#include "curves/interpolation.hpp"
#include "curves/derived_curve.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// A term structure of continuously compounded spreads at pillar dates,
// interpolated in time over an owned base. The spread pillars are tape
// inputs of their own, reported after the base's rows per unit of spread.
class PiecewiseSpreadCurve final : public DerivedCurve {
public:
    // Pillars strictly ascending with finite spreads. The zero-rate schemes and
    // the monotone-convex scheme would read the spreads as log discount
    // factors and not reproduce them, so they are refused.
    static std::expected<PiecewiseSpreadCurve, CurveError> create(CurveBox base,
                                                                  std::span<const std::pair<Date, double>> pillars,
                                                                  Interpolation interp = Interpolation::LogLinear);

    const YieldCurve& base() const { return *base_; }
    const std::vector<Date>& dates() const { return dates_; }
    const std::vector<ActiveReal>& spreads() const { return spreads_; }
    Interpolation interp() const { return interp_; }
    // The interpolated spread at a date (passive 0 with no pillars).
    ActiveReal spread_at(Date date) const;

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    Date earliest_readable_date() const override {
        return latest_of({reference_date_, base_->earliest_readable_date()});
    }
    ActiveReal discount(Date date) const override;
    ActiveReal log_discount(Date date) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    RiskRows risk_contributions(const Tape& tape) const override;
    // The base's nodes and the spread's pillars, with a step scheme's jump
    // days (step_day_nodes).
    std::vector<Date> node_dates() const override;
    // A spread interpolated between pillars bends the log discount factor
    // (it is s(t) x t), in its pillars' moves even where their values are
    // equal; a single pillar is a flat spread, and a stepped one is flat
    // between its jump days.
    bool log_linear_between_nodes() const override;
    // The spread runs in days over 365: the base's kinks.
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override { base_->time_kinks(from, to, out); }
    bool log_linear_between_kinks() const override;
    CurveBox clone_box() const override;

private:
    PiecewiseSpreadCurve() = default;
    bool spread_keeps_base_pieces() const;

    CurveBox base_;
    std::vector<Date> dates_;
    std::vector<double> taus_;
    std::vector<ActiveReal> spreads_;
    Interpolation interp_ = Interpolation::LogLinear;
    SharedMoments cubic_moments_;
    // Under a cubic scheme, the spreads' moments, solved once and recorded
    // once a registration: a read is a statement over its piece alone.
    SplineMoments spline_;
    Date reference_date_;
    time::TauAnchor tau_anchor_;
};

}  // namespace zadezozad::curves
