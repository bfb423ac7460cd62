#include "curves/translated_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "curves/roll_layers.hpp"

namespace zadezozad::curves {

std::expected<TranslatedCurve, CurveError> TranslatedCurve::create(CurveBox base, Date reference_date) {
    // A base anchored after a date it can still read (an FX-implied curve at
    // its spot date) may be re-anchored back to that date.
    const Date earliest = std::min(base->reference_date(), base->earliest_readable_date());
    if (reference_date < earliest) return std::unexpected(CurveError::before_reference_date(reference_date, earliest));
    return TranslatedCurve(std::move(base), reference_date);
}

std::expected<CurveBox, CurveError> TranslatedCurve::compose(const YieldCurve& base, Date reference_date) {
    const YieldCurve& curve = unwrap_handles(base);
    const Date earliest = std::min(curve.reference_date(), curve.earliest_readable_date());
    if (reference_date < earliest) return std::unexpected(CurveError::before_reference_date(reference_date, earliest));
    return layered_translation(curve, reference_date);
}

ActiveReal TranslatedCurve::discount(Date date) const {
    const ActiveReal df = base_->discount(date);
    const ActiveReal anchor = base_->discount(reference_date_);
    constexpr double smallest = std::numeric_limits<double>::min();
    if (df.value() >= smallest && anchor.value() >= smallest) return df / anchor;
    // A factor that underflows (a steep spread far out) loses its digits in
    // the quotient: the difference of the logs keeps them.
    return exp(log_discount(date));
}

ActiveReal TranslatedCurve::log_discount(Date date) const {
    return base_->log_discount(date) - base_->log_discount(reference_date_);
}

std::string TranslatedCurve::debug() const {
    return fmt::format("TranslatedCurve {{ base: {}, reference_date: {} }}", base_->debug(),
                       reference_date_.to_string());
}

}  // namespace zadezozad::curves
