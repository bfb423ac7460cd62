#pragma once

#include "curves/yield_curve.hpp"

namespace zadezozad::curves {

// The calibration's curve `curve` is, unmoved: a solved curve or a copy of
// it, the step view a context pins for one, or a handle to either. A move of
// it (a shock, a roll) and any curve built over it are none.
CurveOrigin origin_of(const YieldCurve& curve);

}  // namespace zadezozad::curves
