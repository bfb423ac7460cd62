#include "curves/discount_ratio_curve.hpp"

#include <fmt/format.h>


namespace zadezozad::curves {

std::expected<DiscountRatioCurve, CurveError> DiscountRatioCurve::create(CurveBox base, CurveBox num, CurveBox den) {
    const Date reference = base->reference_date();
    if (num->reference_date() != reference) {
        return std::unexpected(CurveError::reference_date_mismatch("numerator", num->reference_date(), reference));
    }
    if (den->reference_date() != reference) {
        return std::unexpected(CurveError::reference_date_mismatch("denominator", den->reference_date(), reference));
    }
    return DiscountRatioCurve(std::move(base), std::move(num), std::move(den), reference);
}

std::string DiscountRatioCurve::debug() const {
    return fmt::format("DiscountRatioCurve {{ base: {}, num: {}, den: {}, reference_date: {} }}", base_->debug(),
                       num_->debug(), den_->debug(), reference_date_.to_string());
}

ActiveReal DiscountRatioCurve::discount(Date date) const {
    const ActiveReal product = base_->discount(date) * num_->discount(date);
    return product / den_->discount(date);
}

std::vector<ActiveReal> DiscountRatioCurve::register_pillars_as_inputs() {
    std::vector<ActiveReal> inputs = base_->register_pillars_as_inputs();
    for (YieldCurve* part : {num_.get(), den_.get()}) {
        std::vector<ActiveReal> more = part->register_pillars_as_inputs();
        inputs.insert(inputs.end(), more.begin(), more.end());
    }
    return inputs;
}

RiskRows DiscountRatioCurve::risk_contributions(const Tape& tape) const {
    std::vector<RiskRows> parts;
    parts.push_back(base_->risk_contributions(tape));
    parts.push_back(num_->risk_contributions(tape));
    parts.push_back(den_->risk_contributions(tape));
    // A curve built over its sources: none of them moves it with its quotes.
    return without_origin(merge_risk_rows(std::move(parts)));
}

std::optional<std::string_view> DiscountRatioCurve::adjoint_refusal() const {
    return first_refusal({base_.get(), num_.get(), den_.get()});
}

CurveBox DiscountRatioCurve::clone_box() const {
    return CurveBox(new DiscountRatioCurve(base_->clone_box(), num_->clone_box(), den_->clone_box(), reference_date_));
}

}  // namespace zadezozad::curves
