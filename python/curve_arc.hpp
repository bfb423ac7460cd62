#pragma once

#include <nanobind/nanobind.h>

#include <optional>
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

// The stub type of what curve_arc takes: every pinnable rate-curve class.
inline constexpr std::string_view kRateCurveTypes =
    "DiscountCurve | FlatForwardCurve | FlatSpreadCurve | PiecewiseSpreadCurve | RepoSpreadCurve | "
    "ComposedDiscountCurve | DiscountRatioCurve | FxImpliedCurve | StepForwardCurve | FittedBondCurve";

// The signature `text` with each parameter typed `: DiscountCurve` widened to
// kRateCurveTypes: the form of every call whose curves go through curve_arc.
std::string rate_curve_sig(std::string_view text);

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

}  // namespace zadezozad::py
