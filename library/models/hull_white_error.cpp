#include "models/hull_white_error.hpp"

#include <utility>

#include <fmt/format.h>

namespace zadezozad::models {

HullWhiteError HullWhiteError::non_finite(std::string name, double value) {
    HullWhiteError e;
    e.kind = Kind::NonFinite;
    e.text = std::move(name);
    e.value = value;
    return e;
}

HullWhiteError HullWhiteError::from_curve(curves::CurveError error) {
    HullWhiteError e;
    e.kind = Kind::Curve;
    e.curve = std::move(error);
    return e;
}

HullWhiteError HullWhiteError::date_overflow(std::string date) {
    HullWhiteError e;
    e.kind = Kind::DateOverflow;
    e.text = std::move(date);
    return e;
}

HullWhiteError HullWhiteError::length_mismatch() {
    HullWhiteError e;
    e.kind = Kind::LengthMismatch;
    return e;
}

HullWhiteError HullWhiteError::no_critical_rate(double strike, double lo, double hi) {
    HullWhiteError e;
    e.kind = Kind::NoCriticalRate;
    e.value = strike;
    e.lo = lo;
    e.hi = hi;
    return e;
}

HullWhiteError HullWhiteError::not_positive(std::string name, double value) {
    HullWhiteError e;
    e.kind = Kind::NotPositive;
    e.text = std::move(name);
    e.value = value;
    return e;
}

HullWhiteError HullWhiteError::out_of_order(std::string_view what, Date date, std::string_view other,
                                            Date other_date) {
    HullWhiteError e;
    e.kind = Kind::OutOfOrder;
    e.text = fmt::format("{} on {} is before {} on {}", what, date.to_string(), other, other_date.to_string());
    return e;
}

std::string HullWhiteError::display() const {
    switch (kind) {
        case Kind::NonFinite:
            return fmt::format("{} must be a finite number, got {}", text, value);
        case Kind::Curve:
            return curve.display();
        case Kind::DateOverflow:
            return fmt::format("the forward rate at {} needs a date a week away, beyond the supported range", text);
        case Kind::NotPositive:
            return fmt::format("{} must be positive, got {}", text, value);
        case Kind::OutOfOrder:
            return text;
        case Kind::LengthMismatch:
            return "coupons must match pay dates";
        case Kind::NoCriticalRate:
            return fmt::format(
                "no critical short rate in [{}, {}]: the coupon stream's value does not cross the strike {} there",
                lo, hi, value);
    }
    return {};
}

}  // namespace zadezozad::models
