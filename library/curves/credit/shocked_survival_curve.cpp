/*
 * Adds one constant hazard to a base curve: each survival query asks the base first, passes its
 * error on, and then applies exp(-shift * t), or subtracts shift * t from a log. The time t comes
 * from tau_anchor_, built from the base's day count and reference date so that both parts share
 * one clock. To get the sensitivity to the shift, register the inputs, run the queries, and only
 * then ask for the shock contributions.
 */
#include "curves/credit/shocked_survival_curve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/debug_quote.hpp"
#include "core/panic.hpp"
#include "curves/credit/credit_detail.hpp"
#include "curves/debug_format.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

// The later initialisers read base_, not the parameter, which has been moved from by then. This
// needs base_ to stay the first member declared.
ShockedSurvivalCurve::ShockedSurvivalCurve(OwnedDefaultCurve base, ActiveReal shift, std::string label)
    : base_(std::move(base)),
      reference_date_(base_->reference_date()),
      tau_anchor_(time::TauAnchor::from_day_count(base_->day_count(), base_->reference_date())),
      shift_(shift),
      label_(std::move(label)) {}

std::expected<ShockedSurvivalCurve, CreditCurveError> ShockedSurvivalCurve::create(OwnedDefaultCurve base,
                                                                                   double shift, std::string label) {
    if (!base) panic("ShockedSurvivalCurve::create: no base curve");
    // An infinite shift times the zero time at the reference date would be NaN. A negative shift
    // is accepted.
    if (!std::isfinite(shift)) return std::unexpected(CreditCurveError{CreditCurveError::Kind::NonFiniteHazard});
    return ShockedSurvivalCurve(std::move(base), ActiveReal(shift), std::move(label));
}

DefaultTermStructure::Result ShockedSurvivalCurve::survival_probability(Date date) const {
    auto base = base_->survival_probability(date);
    if (!base) return base;
    // A base survival of 0.95 with a shift of 0.001 at t = 5 gives 0.95 * exp(-0.005), about
    // 0.9453.
    return *base * exp(shift_ * ActiveReal(-tau_anchor_.time(date)));
}

DefaultTermStructure::Result ShockedSurvivalCurve::log_survival_probability(Date date) const {
    auto base = base_->log_survival_probability(date);
    if (!base) return base;
    return *base + shift_ * ActiveReal(-tau_anchor_.time(date));
}

DefaultTermStructure::Result ShockedSurvivalCurve::log_survival_within_day(Date day, double fraction) const {
    auto base = base_->log_survival_within_day(day, fraction);
    if (!base) return base;
    // The shift's time must advance through the day along with the base's, so it is taken between
    // this day's time and the next day's at the same fraction.
    const double t = within_day(tau_anchor_.time(day), tau_anchor_.time(next_day(day)), fraction);
    return *base + shift_ * ActiveReal(-t);
}

void ShockedSurvivalCurve::survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const {
    base_->survival_probabilities(dates, out);
    // Scales in place what the base has just written, pairing out[k] with dates[k]. A NaN left by
    // the base stays NaN.
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = out[k] * exp(shift_ * ActiveReal(-tau_anchor_.time(dates[k])));
}

DefaultTermStructure::Result ShockedSurvivalCurve::hazard_rate(Date date) const {
    auto base = base_->hazard_rate(date);
    if (!base) return base;
    // The shift's part of the log survival is linear in time, so it adds the same amount at every
    // date: 0.02 becomes 0.021 under a shift of 0.001.
    return *base + shift_;
}

std::vector<ActiveReal> ShockedSurvivalCurve::register_pillars_as_inputs() {
    // Always a fresh slot: a shift that kept the slot of an earlier recording
    // would point at an unrelated statement of the current one.
    shift_ = register_fresh(shift_);
    std::vector<ActiveReal> registered{shift_};
    // The base registers its own parameters after the shift, so its entry k lands at k + 1 in the
    // result.
    std::vector<ActiveReal> base = base_->register_pillars_as_inputs();
    registered.insert(registered.end(), base.begin(), base.end());
    return registered;
}

std::optional<std::vector<ScenarioShockRow>> ShockedSurvivalCurve::scenario_shock_contributions(const Tape& tape) const {
    // Without a slot the shift was never registered, so there is no adjoint to look up on the
    // tape.
    if (!shift_.has_slot()) return std::nullopt;
    return std::vector<ScenarioShockRow>{{label_, adjoint_of(tape, shift_)}};
}

OwnedDefaultCurve ShockedSurvivalCurve::clone_box() const {
    // The slot belongs to the original's recording, so the copy starts without one and reports no
    // shock rows until its own inputs are registered.
    return OwnedDefaultCurve(new ShockedSurvivalCurve(base_->clone_box(), shift_.passive(), label_));
}

std::string ShockedSurvivalCurve::debug() const {
    return fmt::format("ShockedSurvivalCurve {{ base: {}, reference_date: {}, tau_anchor: {}, shift: {}, label: {} }}",
                       base_->debug(), reference_date_.to_string(), tau_anchor_.debug(), debug_active(shift_),
                       core::debug_quote(label_));
}

}  // namespace zadezozad::curves
