#include "curves/translated_curve.hpp"

#include <fmt/format.h>


namespace zadezozad::curves {

std::expected<TranslatedCurve, CurveError> TranslatedCurve::create(CurveBox base, Date reference_date) {
    if (reference_date < base->reference_date()) {
        return std::unexpected(CurveError::before_reference_date(reference_date, base->reference_date()));
    }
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
