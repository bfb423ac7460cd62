#include "curves/credit/rolled_survival_curve.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/panic.hpp"
#include "curves/credit/credit_detail.hpp"

namespace zadezozad::curves {

std::expected<RolledSurvivalCurve, CreditCurveError> RolledSurvivalCurve::conditional(OwnedDefaultCurve base,
                                                                                      Date reference_date) {
    if (!base) panic("RolledSurvivalCurve::conditional: no base curve");
    if (auto ok = credit_detail::check_on_or_after("RolledSurvivalCurve::conditional", reference_date,
                                                   base->reference_date());
        !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return RolledSurvivalCurve(std::move(base), reference_date, 0);
}

std::expected<RolledSurvivalCurve, CreditCurveError> RolledSurvivalCurve::in_tenor(OwnedDefaultCurve base,
                                                                                   Date reference_date) {
    if (!base) panic("RolledSurvivalCurve::in_tenor: no base curve");
    const Date from = base->reference_date();
    if (auto ok = credit_detail::check_on_or_after("RolledSurvivalCurve::in_tenor", reference_date, from); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return RolledSurvivalCurve(std::move(base), reference_date, reference_date - from);
}

std::expected<Date, CreditCurveError> RolledSurvivalCurve::base_date(std::string_view operation, Date date) const {
    if (auto ok = credit_detail::check_on_or_after(operation, date, reference_date_); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (shift_days_ == 0) return date;
    // On or after the reference date, the base's date is on or after its own
    // reference date, which is in range.
    auto shifted = date.add_days(-shift_days_);
    if (!shifted) panic("RolledSurvivalCurve: a date on or after the reference maps before the base's range");
    return *shifted;
}

DefaultTermStructure::Result RolledSurvivalCurve::survival_probability(Date date) const {
    auto at = base_date("RolledSurvivalCurve::survival_probability", date);
    if (!at) return std::unexpected(std::move(at.error()));
    auto survival = base_->survival_probability(*at);
    if (!survival || shift_days_ != 0) return survival;
    auto anchor = base_->survival_probability(reference_date_);
    if (!anchor) return anchor;
    return *survival / *anchor;
}

DefaultTermStructure::Result RolledSurvivalCurve::hazard_rate(Date date) const {
    auto at = base_date("RolledSurvivalCurve::hazard_rate", date);
    if (!at) return std::unexpected(std::move(at.error()));
    return base_->hazard_rate(*at);
}

void RolledSurvivalCurve::survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const {
    if (shift_days_ != 0) {
        std::vector<Date> moved;
        moved.reserve(dates.size());
        for (const Date date : dates) {
            auto at = base_date("RolledSurvivalCurve::survival_probabilities", date);
            if (!at) {
                DefaultTermStructure::survival_probabilities(dates, out);
                return;
            }
            moved.push_back(*at);
        }
        base_->survival_probabilities(moved, out);
        return;
    }
    base_->survival_probabilities(dates, out);
    auto anchor = base_->survival_probability(reference_date_);
    const ActiveReal at_reference = anchor ? *anchor : ActiveReal(std::numeric_limits<double>::quiet_NaN());
    for (ActiveReal& q : out) q = q / at_reference;
}

std::vector<std::pair<Date, double>> RolledSurvivalCurve::nodes() const {
    std::vector<std::pair<Date, double>> out = base_->nodes();
    if (shift_days_ == 0) return out;
    std::vector<std::pair<Date, double>> moved;
    moved.reserve(out.size());
    for (const auto& [date, value] : out) {
        if (auto shifted = date.add_days(shift_days_)) moved.emplace_back(*shifted, value);
    }
    return moved;
}

OwnedDefaultCurve RolledSurvivalCurve::clone_box() const {
    return OwnedDefaultCurve(new RolledSurvivalCurve(base_->clone_box(), reference_date_, shift_days_));
}

std::string RolledSurvivalCurve::debug() const {
    return fmt::format("RolledSurvivalCurve {{ base: {}, reference_date: {}, shift_days: {} }}", base_->debug(),
                       reference_date_.to_string(), shift_days_);
}

}  // namespace zadezozad::curves
