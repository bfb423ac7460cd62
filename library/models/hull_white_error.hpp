#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "curves/curve_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::models {

// Why a Hull-White closed form could not be evaluated: a non-finite parameter,
// a date the curve cannot answer for, coupon lists of different lengths,
// dates out of their order, or a coupon stream whose value never meets the
// strike.
struct HullWhiteError {
    enum class Kind : std::uint8_t {
        NonFinite,
        Curve,
        DateOverflow,
        LengthMismatch,
        NoCriticalRate,
        NotPositive,
        OutOfOrder,
    };

    Kind kind = Kind::NonFinite;
    std::string text;       // NonFinite, NotPositive: the parameter's name; DateOverflow: the date's text;
                            // OutOfOrder: the two dates' description
    double value = 0.0;     // NonFinite, NotPositive: the value; NoCriticalRate: the strike
    curves::CurveError curve;  // Curve: the curve's refusal
    double lo = 0.0;        // NoCriticalRate: the widest bracket searched
    double hi = 0.0;

    static HullWhiteError non_finite(std::string name, double value);
    static HullWhiteError from_curve(curves::CurveError error);
    static HullWhiteError date_overflow(std::string date);
    static HullWhiteError length_mismatch();
    static HullWhiteError no_critical_rate(double strike, double lo, double hi);
    static HullWhiteError not_positive(std::string name, double value);
    // `what` on `date` is before `other` on `other_date`.
    static HullWhiteError out_of_order(std::string_view what, Date date, std::string_view other, Date other_date);

    std::string display() const;
};

}  // namespace zadezozad::models
