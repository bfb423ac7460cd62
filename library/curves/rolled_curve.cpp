/*
 * Answers each read by moving the date back by the stored shift and asking the base curve there;
 * the reference date takes no part in that arithmetic.
 */
#include "curves/rolled_curve.hpp"

#include <fmt/format.h>

#include "core/panic.hpp"
#include "curves/roll_layers.hpp"

namespace zadezozad::curves {

RolledCurve RolledCurve::roll_to(CurveBox base, Date new_reference_date) {
    // Taken before the next line moves the base away. A base anchored on day 100 and rolled to day
    // 130 gets a shift of 30, so day 130 reads the base at its own anchor.
    const std::int64_t shift = new_reference_date - base->reference_date();
    return RolledCurve(std::move(base), shift, new_reference_date);
}

CurveBox RolledCurve::compose(const YieldCurve& base, std::int64_t shift_days, Date reference_date) {
    return layered_roll(base, shift_days, reference_date);
}

ActiveReal RolledCurve::discount(Date date) const {
    auto shifted = date.add_days(-date_shift_days_);
    if (!shifted) panic("RolledCurve: " + shifted.error().display());
    return base_->discount(*shifted);
}

void RolledCurve::discount_run(Date first, std::span<double> out) const {
    auto shifted = first.add_days(-date_shift_days_);
    // With that shift of 30, a run starting on day 120 would begin at day 90, before the base's
    // anchor, and takes the general path.
    if (!shifted || *shifted < base_->reference_date()) {
        YieldCurve::discount_run(first, out);
        return;
    }
    base_->discount_run(*shifted, out);
}

ActiveReal RolledCurve::log_discount(Date date) const {
    auto shifted = date.add_days(-date_shift_days_);
    if (!shifted) panic("RolledCurve: " + shifted.error().display());
    return base_->log_discount(*shifted);
}

std::string RolledCurve::debug() const {
    return fmt::format("RolledCurve {{ base: {}, shift_days: {}, reference_date: {} }}", base_->debug(), date_shift_days_,
                       reference_date_.to_string());
}

}  // namespace zadezozad::curves
