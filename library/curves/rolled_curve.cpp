#include "curves/rolled_curve.hpp"

#include <fmt/format.h>

#include "core/panic.hpp"

namespace zadezozad::curves {

RolledCurve RolledCurve::roll_to(CurveBox base, Date new_reference_date) {
    const std::int64_t shift = new_reference_date - base->reference_date();
    return RolledCurve(std::move(base), shift, new_reference_date);
}

CurveBox RolledCurve::compose(const YieldCurve& base, std::int64_t shift_days, Date reference_date) {
    const YieldCurve& curve = unwrap_handles(base);
    if (const auto* rolled = dynamic_cast<const RolledCurve*>(&curve)) {
        return CurveBox(new RolledCurve(rolled->base().clone_box(), rolled->shift_days() + shift_days, reference_date));
    }
    return CurveBox(new RolledCurve(curve.clone_box(), shift_days, reference_date));
}

ActiveReal RolledCurve::discount(Date date) const {
    auto shifted = date.add_days(-date_shift_days_);
    if (!shifted) panic("RolledCurve: " + shifted.error().display());
    return base_->discount(*shifted);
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
