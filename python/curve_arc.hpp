#pragma once

#include <nanobind/nanobind.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "curves/curve_error.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::py {

// The shared rate-curve handle of a pinnable Python curve, tried in a fixed
// order of classes: a fresh copy of the object's library curve on every call.
// Any other object raises KorvaneError naming the accepted classes.
curves::SharedCurve curve_arc(nanobind::handle obj);
// The same, or null when the object is none of those classes.
curves::SharedCurve try_curve_arc(nanobind::handle obj);

// The stub type of what curve_arc takes: every pinnable rate-curve class.
inline constexpr std::string_view kRateCurveTypes =
    "DiscountCurve | FlatForwardCurve | FlatSpreadCurve | PiecewiseSpreadCurve | RepoSpreadCurve | "
    "ComposedDiscountCurve | DiscountRatioCurve | FxImpliedCurve | StepForwardCurve | FittedBondCurve";

// The signature with each parameter typed `: DiscountCurve`, and each
// `dict[str, DiscountCurve]`, widened to kRateCurveTypes: the form of every
// call whose curves go through curve_arc.
std::string rate_curve_sig(std::string_view signature);

// Why a discount factor at `date` cannot be read from `curve`: the first
// piecewise curve inside it whose reference date is after `date`, named with
// that curve's reference date. Analytic curves refuse nothing. Python queries
// check this first, so a caller's date never reaches a curve's precondition.
std::optional<curves::CurveError> query_refusal(const curves::YieldCurve& curve, Date date);

// The three queries of every derived curve with the shared rate laws, each
// guarded by query_refusal; they raise KorvaneError with the refusal's text.
double guarded_discount(const curves::YieldCurve& curve, Date date);
double guarded_zero_rate(const curves::YieldCurve& curve, Date date);
double guarded_forward_rate(const curves::YieldCurve& curve, Date start, Date end);

// A rate-curve argument of an explicit-curve method: a copy of any class
// curve_arc takes, every read checked by query_refusal and for a usable
// discount factor before it reaches the curve. A refused read answers a
// neutral value (1, or a zero rate) so the valuation runs to its end without
// touching a precondition; the first refusal is kept, and the binding raises
// it (raise_refused_reads) in place of the result. Reads may come from any
// thread of one valuation: the record is locked.
class GuardedRateCurve final : public curves::YieldCurve {
public:
    explicit GuardedRateCurve(curves::SharedCurve curve);

    // KorvaneError with the text of the first refused read, if there was one.
    void raise_if_refused() const;

    std::string debug() const override { return curve_->debug(); }
    Date reference_date() const override { return curve_->reference_date(); }
    Date earliest_readable_date() const override { return curve_->earliest_readable_date(); }
    ActiveReal discount(Date date) const override;
    ActiveReal zero_rate(Date date) const override;
    ActiveReal forward_rate(Date start, Date end) const override;
    void discount_run(Date first, std::span<double> out) const override;
    // The curve is the caller's and shared: an explicit-curve valuation
    // records nothing on it.
    std::vector<ActiveReal> register_pillars_as_inputs() override { return {}; }
    curves::RiskRows risk_contributions(const Tape& tape) const override { return curve_->risk_contributions(tape); }
    std::optional<std::string_view> adjoint_refusal() const override { return curve_->adjoint_refusal(); }
    std::vector<Date> node_dates() const override { return curve_->node_dates(); }
    bool log_linear_between_nodes() const override { return curve_->log_linear_between_nodes(); }
    curves::CurveBox clone_box() const override { return std::make_unique<GuardedRateCurve>(*this); }

private:
    struct Refusal {
        std::mutex mutex;
        std::optional<curves::CurveError> first;
    };
    bool refused(Date date) const;
    void keep(curves::CurveError error) const;

    curves::SharedCurve curve_;
    std::shared_ptr<Refusal> refusal_ = std::make_shared<Refusal>();
};

// A rate-curve argument (TypeError naming it for anything else), and the
// same with None or an omitted argument giving none.
GuardedRateCurve rate_curve_arg(nanobind::handle obj, std::string_view name);
std::optional<GuardedRateCurve> optional_rate_curve_arg(nanobind::handle obj, std::string_view name);
inline const GuardedRateCurve* curve_or_null(const std::optional<GuardedRateCurve>& curve) {
    return curve ? &*curve : nullptr;
}

// Raises the first refused read of any of `curves` (a null one skipped).
void raise_refused_reads(std::initializer_list<const GuardedRateCurve*> curves);

}  // namespace zadezozad::py
