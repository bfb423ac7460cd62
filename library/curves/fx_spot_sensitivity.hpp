#pragma once

#include <expected>

#include "curves/curve_error.hpp"
#include "curves/fx_implied_curve.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

// The FX delta of an FX-implied discount factor: dDF(date)/dS, through both
// places the spot enters (the factor S / F(d) and the spot node of the
// forward interpolation). Swept on the thread's recording tape over a private
// copy, so the curve's own cache is never touched; refused when a recording
// is open or a tape is active on the thread, and for a date the curve's base
// cannot read.
std::expected<double, CurveError> fx_spot_sensitivity(const FxImpliedCurve& curve, Date date);

}  // namespace zadezozad::curves
