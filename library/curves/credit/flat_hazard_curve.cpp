/*
 * Answers every query from one hazard and the time that tau_anchor_ counts from the reference
 * date. create is the only public way to build one from inputs, so its checks hold for the
 * starting hazard. Registration replaces the stored hazard by one with a tape slot, and later
 * queries and risk_contributions work from that slot.
 */
#include "curves/credit/flat_hazard_curve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "curves/credit/credit_detail.hpp"
#include "curves/debug_format.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

FlatHazardCurve::FlatHazardCurve(Date reference_date, double hazard, time::DayCountFraction day_count)
    : reference_date_(reference_date),
      hazard_(hazard),
      day_count_(day_count),
      tau_anchor_(time::TauAnchor::from_day_count(day_count, reference_date)) {}

std::expected<FlatHazardCurve, CreditCurveError> FlatHazardCurve::create(Date reference_date, double hazard,
                                                                         time::DayCountFraction day_count) {
    // The order decides the error: minus infinity is reported as negative, while NaN fails this
    // comparison and is caught by the finite check below.
    if (hazard < 0.0) return std::unexpected(CreditCurveError{CreditCurveError::Kind::NegativeHazard});
    if (!std::isfinite(hazard)) return std::unexpected(CreditCurveError{CreditCurveError::Kind::NonFiniteHazard});
    return FlatHazardCurve(reference_date, hazard, day_count);
}

DefaultTermStructure::Result FlatHazardCurve::survival_probability(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("FlatHazardCurve::survival_probability", date, reference_date_);
        !ok) {
        return std::unexpected(ok.error());
    }
    // A hazard of 0.02 over 365 days under Act365Fixed gives exp(-0.02), about 0.9802.
    return exp(-(hazard_ * ActiveReal(tau_anchor_.time(date))));
}

DefaultTermStructure::Result FlatHazardCurve::log_survival_probability(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("FlatHazardCurve::log_survival_probability", date, reference_date_);
        !ok) {
        return std::unexpected(ok.error());
    }
    // Taken without the exponential, so a hazard of 1000 over one year still reads -1000 where the
    // survival itself rounds to zero.
    return -(hazard_ * ActiveReal(tau_anchor_.time(date)));
}

DefaultTermStructure::Result FlatHazardCurve::hazard_rate(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("FlatHazardCurve::hazard_rate", date, reference_date_); !ok) {
        return std::unexpected(ok.error());
    }
    return hazard_;
}

std::vector<ActiveReal> FlatHazardCurve::register_pillars_as_inputs() {
    // The member itself must be replaced: returning a registered copy alone would leave queries
    // using a hazard unconnected to the new slot.
    hazard_ = register_fresh(hazard_);
    return {hazard_};
}

std::optional<std::vector<PillarRiskRow>> FlatHazardCurve::risk_contributions(const Tape& tape) const {
    if (!hazard_.has_slot()) return std::nullopt;
    // With no pillars to name, the single row takes index 0 and the reference date.
    return std::vector<PillarRiskRow>{{0, reference_date_, adjoint_of(tape, hazard_)}};
}

OwnedDefaultCurve FlatHazardCurve::clone_box() const { return std::make_unique<FlatHazardCurve>(*this); }

std::string FlatHazardCurve::debug() const {
    return fmt::format("FlatHazardCurve {{ reference_date: {}, hazard: {}, day_count: {}, tau_anchor: {} }}",
                       reference_date_.to_string(), debug_active(hazard_), day_count_.debug(), tau_anchor_.debug());
}

}  // namespace zadezozad::curves
