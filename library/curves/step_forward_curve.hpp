#pragma once

#include <expected>
#include <span>
#include <vector>

#include "curves/piecewise_discount_curve.hpp"
#include "statics/time/knots.hpp"

namespace zadezozad::curves {

// A calibrated piecewise discount curve whose free pillars are meeting, turn
// or anonymous knots. It discounts like its inner curve (continued past the
// last pillar); the knot kinds let risk be reported per meeting or turn.
class StepForwardCurve final : public YieldCurve {
public:
    // Refuses an empty knot list, and a list whose dates are not exactly the
    // curve's free pillar dates in order.
    static std::expected<StepForwardCurve, CurveError> from_calibrated(PiecewiseDiscountCurve curve,
                                                                       std::span<const time::KnottedDate> knots);
    // For callers that already aligned the knots with the free pillars; a
    // count mismatch is a broken invariant.
    static StepForwardCurve assemble(PiecewiseDiscountCurve curve, std::span<const time::KnottedDate> knots);

    const PiecewiseDiscountCurve& inner() const { return inner_; }
    const std::vector<time::KnotKind>& knot_kinds() const { return knot_kinds_; }

    std::string debug() const override;
    Date reference_date() const override { return inner_.reference_date(); }
    ActiveReal discount(Date date) const override { return inner_.discount(date); }
    ActiveReal zero_rate(Date date) const override { return inner_.zero_rate(date); }
    ActiveReal forward_rate(Date start, Date end) const override { return inner_.forward_rate(start, end); }
    std::vector<ActiveReal> register_pillars_as_inputs() override { return inner_.register_pillars_as_inputs(); }
    RiskRows risk_contributions(const Tape& tape) const override { return inner_.risk_contributions(tape); }
    std::optional<std::vector<time::KnotKind>> pillar_knot_kinds() const override { return knot_kinds_; }
    // Its steps: the forward rate is flat between knots.
    std::vector<Date> node_dates() const override { return inner_.node_dates(); }
    bool log_linear_between_nodes() const override { return inner_.log_linear_between_nodes(); }
    void time_kinks(Date from, Date to, std::vector<Date>& out) const override { inner_.time_kinks(from, to, out); }
    bool log_linear_between_kinks() const override { return inner_.log_linear_between_kinks(); }
    CurveBox clone_box() const override { return std::make_unique<StepForwardCurve>(*this); }

private:
    StepForwardCurve(PiecewiseDiscountCurve inner, std::vector<time::KnotKind> kinds)
        : inner_(std::move(inner)), knot_kinds_(std::move(kinds)) {}

    PiecewiseDiscountCurve inner_;
    std::vector<time::KnotKind> knot_kinds_;
};

}  // namespace zadezozad::curves
