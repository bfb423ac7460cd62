#pragma once

#include <cstdint>
#include <vector>

#include "core/active_real.hpp"
#include "curves/interpolation.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::instruments::credit {

// What a piecewise curve's factors depend on (its date, scheme, day count,
// tail, pillars and their ordinates with their slots), remembered so that a
// curve is known again by its state, never by its address alone: a curve
// built later in the same place is another.
class PiecewiseCurveState {
public:
    bool same_curve(const curves::PiecewiseDiscountCurve& c) const;
    void remember(const curves::PiecewiseDiscountCurve& c);
    const curves::PiecewiseDiscountCurve* curve() const { return curve_; }
    Date reference_date() const { return reference_; }

private:
    const curves::PiecewiseDiscountCurve* curve_ = nullptr;
    Date reference_;
    curves::Interpolation interp_ = curves::Interpolation::LogLinear;
    curves::Extrapolation extrapolation_ = curves::Extrapolation::Flat;
    time::DayCountFraction day_count_ = time::DayCountFraction::Act365Fixed;
    std::vector<Date> dates_;
    std::vector<ActiveReal> log_dfs_;
};

// What a discount curve's factors depend on where it is a piecewise curve, or
// one a desk risks under: scenario shifts (ShockedCurve: a parallel, key-rate
// or term shift) and rolls in time to maturity (RolledCurve) laid over a
// piecewise curve, in any order. The piecewise curve's state and each
// layer's own (a shift's date, node times and magnitudes with their slots; a
// roll's days and date) are remembered, so that the curve is known again by
// all of them, never by an address alone.
class DiscountCurveState {
public:
    // The piecewise curve beneath `c`'s shifts and rolls (and handles); none
    // where a layer is of another kind.
    static const curves::PiecewiseDiscountCurve* base_of(const curves::YieldCurve& c);
    bool same_curve(const curves::YieldCurve& c) const;
    // Only for a curve with a base_of.
    void remember(const curves::YieldCurve& c);
    // The curve itself, past any handle: it answers as `c` does.
    const curves::YieldCurve* curve() const { return curve_; }
    Date reference_date() const { return reference_; }

private:
    struct Layer {
        const curves::YieldCurve* curve = nullptr;
        Date reference;
        std::int64_t shift_days = 0;  // a roll's
        std::vector<double> taus;     // a shift's
        std::vector<ActiveReal> magnitudes;
    };
    const curves::YieldCurve* curve_ = nullptr;
    Date reference_;
    std::vector<Layer> layers_;  // top first
    PiecewiseCurveState base_;
};

}  // namespace zadezozad::instruments::credit
