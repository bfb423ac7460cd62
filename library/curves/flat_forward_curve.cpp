#include "curves/flat_forward_curve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "curves/debug_format.hpp"
#include "statics/time/year_fraction_kinks.hpp"

namespace zadezozad::curves {

time::TauAnchor standard_anchor(Date reference_date) {
    return time::TauAnchor::days_over_365(reference_date);
}

std::expected<FlatForwardCurve, CurveError> FlatForwardCurve::create(Date reference_date, ActiveReal rate,
                                                                     time::RateConvention convention,
                                                                     time::TauAnchor tau_anchor) {
    if (!std::isfinite(rate.value())) return std::unexpected(CurveError::non_finite("flat forward rate", rate.value()));
    if (convention.compounding.kind() == time::Compounding::Compounded) {
        // The discount factor is (1 + r/m)^(-m t): a factor at or below zero
        // has no real power (NaN) or divides by zero.
        const double m = convention.frequency.periods_per_year();
        const double factor = 1.0 + rate.value() / m;
        if (!(factor > 0.0)) {
            return std::unexpected(CurveError::of(
                CurveError::Kind::InvalidInput,
                fmt::format("flat forward rate {} compounded {} times a year gives a compound factor 1 + r/m = {}, "
                            "which must be positive (the rate must be above {})",
                            rate.value(), m, factor, -m)));
        }
    }
    FlatForwardCurve curve;
    curve.reference_date_ = reference_date;
    curve.rate_ = rate;
    curve.convention_ = convention;
    curve.tau_anchor_ = tau_anchor;
    return curve;
}

std::expected<FlatForwardCurve, CurveError> FlatForwardCurve::continuous(Date reference_date, double rate) {
    return create(reference_date, ActiveReal(rate), time::RateConvention{}, standard_anchor(reference_date));
}

ActiveReal FlatForwardCurve::log_discount(Date date) const {
    const double t = tau_anchor_.time(date);
    if (t <= 0.0) return ActiveReal(0.0);
    // A steep continuous rate far out underflows as a factor, never as its log.
    if (convention_.compounding.kind() == time::Compounding::Continuous) return -(rate_ * ActiveReal(t));
    return log(discount(date));
}

ActiveReal FlatForwardCurve::discount(Date date) const {
    const double t = tau_anchor_.time(date);
    if (t <= 0.0) return ActiveReal(1.0);
    const ActiveReal& r = rate_;
    switch (convention_.compounding.kind()) {
        case time::Compounding::Simple:
            return ActiveReal(1.0) / (r * ActiveReal(t) + ActiveReal(1.0));
        case time::Compounding::Continuous:
            return exp(-(r * ActiveReal(t)));
        case time::Compounding::Compounded:
            break;
    }
    const double m = convention_.frequency.periods_per_year();
    return exp(-(ActiveReal(m * t) * log(ActiveReal(1.0) + r * ActiveReal(1.0 / m))));
}

bool FlatForwardCurve::log_linear_between_nodes() const {
    return convention_.compounding.kind() != time::Compounding::Simple && tau_anchor_.fast_basis.has_value();
}

void FlatForwardCurve::time_kinks(Date from, Date to, std::vector<Date>& out) const {
    if (tau_anchor_.fast_basis) return;
    time::year_fraction_kinks(tau_anchor_.day_count, tau_anchor_.reference_date, from, to, out);
}

bool FlatForwardCurve::log_linear_between_kinks() const {
    return convention_.compounding.kind() != time::Compounding::Simple;
}

std::string FlatForwardCurve::debug() const {
    return fmt::format("FlatForwardCurve {{ reference_date: {}, rate: {}, convention: {}, tau_anchor: {} }}",
                       reference_date_.to_string(), debug_active(rate_), convention_.debug(), tau_anchor_.debug());
}

}  // namespace zadezozad::curves
