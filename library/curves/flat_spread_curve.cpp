#include "curves/flat_spread_curve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "curves/debug_format.hpp"
#include "curves/rate_laws.hpp"

namespace zadezozad::curves {

FlatSpreadCurve::FlatSpreadCurve(CurveBox base, double spread)
    : WrappedCurve(std::move(base)),
      spread_(spread),
      reference_date_(base_->reference_date()),
      tau_anchor_(time::TauAnchor::days_over_365(reference_date_)) {}

std::expected<FlatSpreadCurve, CurveError> FlatSpreadCurve::create(CurveBox base, double spread) {
    if (!std::isfinite(spread)) return std::unexpected(CurveError::non_finite("spread", spread));
    return FlatSpreadCurve(std::move(base), spread);
}

double flat_spread_factor(double spread, Date reference_date, Date date) {
    return std::exp(-(spread * days_over_365(reference_date, date)));
}

ActiveReal FlatSpreadCurve::discount(Date date) const {
    return base_->discount(date) * ActiveReal(flat_spread_factor(spread_, reference_date_, date));
}

ActiveReal FlatSpreadCurve::log_discount(Date date) const {
    return base_->log_discount(date) + ActiveReal(-(spread_ * days_over_365(reference_date_, date)));
}

CurveBox FlatSpreadCurve::clone_box() const { return CurveBox(new FlatSpreadCurve(base_->clone_box(), spread_)); }

std::string FlatSpreadCurve::debug() const {
    return fmt::format("FlatSpreadCurve {{ base: {}, spread: {}, reference_date: {}, tau_anchor: {} }}", base_->debug(),
                       debug_f64(spread_), reference_date_.to_string(), tau_anchor_.debug());
}

}  // namespace zadezozad::curves
