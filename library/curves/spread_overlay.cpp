/*
 * Lays a constant spread over a borrowed curve, as a factor in discount and as the matching
 * exponent in log_discount, with time counted from the reference date copied at construction.
 */
#include "curves/spread_overlay.hpp"

#include <fmt/format.h>

#include "core/panic.hpp"
#include "curves/debug_format.hpp"
#include "curves/flat_spread_curve.hpp"
#include "curves/rate_laws.hpp"

namespace zadezozad::curves {

ActiveReal SpreadOverlay::discount(Date date) const {
    return base_->discount(date) * ActiveReal(flat_spread_factor(spread_, reference_date_, date));
}

ActiveReal SpreadOverlay::log_discount(Date date) const {
    // A spread of 0.01 read 730 days out adds -0.01 x 2 = -0.02.
    return base_->log_discount(date) + ActiveReal(-(spread_ * days_over_365(reference_date_, date)));
}

std::vector<ActiveReal> SpreadOverlay::register_pillars_as_inputs() {
    // The base is held through a pointer to const, so it cannot be registered from here.
    panic("SpreadOverlay is a pricing-only borrowed view; arm the base curve instead");
}

CurveBox SpreadOverlay::clone_box() const {
    return CurveBox(new FlatSpreadCurve(base_->clone_box(), spread_));
}

std::string SpreadOverlay::debug() const {
    return fmt::format("SpreadOverlay {{ base: {}, spread: {}, reference_date: {} }}", base_->debug(),
                       debug_f64(spread_), reference_date_.to_string());
}

}  // namespace zadezozad::curves
