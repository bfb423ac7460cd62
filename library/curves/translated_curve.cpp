#include "curves/translated_curve.hpp"

#include <fmt/format.h>

#include <algorithm>


namespace zadezozad::curves {

std::expected<TranslatedCurve, CurveError> TranslatedCurve::create(CurveBox base, Date reference_date) {
    // A base anchored after a date it can still read (an FX-implied curve at
    // its spot date) may be re-anchored back to that date.
    const Date earliest = std::min(base->reference_date(), base->earliest_readable_date());
    if (reference_date < earliest) return std::unexpected(CurveError::before_reference_date(reference_date, earliest));
    return TranslatedCurve(std::move(base), reference_date);
}

ActiveReal TranslatedCurve::discount(Date date) const {
    const ActiveReal df = base_->discount(date);
    return df / base_->discount(reference_date_);
}

std::string TranslatedCurve::debug() const {
    return fmt::format("TranslatedCurve {{ base: {}, reference_date: {} }}", base_->debug(),
                       reference_date_.to_string());
}

}  // namespace zadezozad::curves
