#include "curves/curve_origin.hpp"

#include "curves/piecewise_discount_curve.hpp"
#include "curves/step_forward_curve.hpp"

namespace zadezozad::curves {

CurveOrigin origin_of(const YieldCurve& curve) {
    const YieldCurve& held = unwrap_handles(curve);
    if (const auto* piecewise = dynamic_cast<const PiecewiseDiscountCurve*>(&held)) return piecewise->origin();
    if (const auto* step = dynamic_cast<const StepForwardCurve*>(&held)) return step->inner().origin();
    return kNoOrigin;
}

}  // namespace zadezozad::curves
