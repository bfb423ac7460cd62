#include "curves/composed_discount_curve.hpp"

#include <fmt/format.h>


namespace zadezozad::curves {

ComposedDiscountCurve::ComposedDiscountCurve(CurveBox a, CurveBox b)
    : a_(std::move(a)), b_(std::move(b)), reference_date_(a_->reference_date()) {}

ComposedDiscountCurve ComposedDiscountCurve::from_shared(SharedCurve a, SharedCurve b) {
    return ComposedDiscountCurve(std::make_unique<SharedCurveHandle>(std::move(a)),
                                 std::make_unique<SharedCurveHandle>(std::move(b)));
}

std::string ComposedDiscountCurve::debug() const {
    return fmt::format("ComposedDiscountCurve {{ a: {}, b: {}, reference_date: {} }}", a_->debug(), b_->debug(),
                       reference_date_.to_string());
}

std::vector<ActiveReal> ComposedDiscountCurve::register_pillars_as_inputs() {
    std::vector<ActiveReal> inputs = a_->register_pillars_as_inputs();
    std::vector<ActiveReal> more = b_->register_pillars_as_inputs();
    inputs.insert(inputs.end(), more.begin(), more.end());
    return inputs;
}

RiskRows ComposedDiscountCurve::risk_contributions(const Tape& tape) const {
    std::vector<RiskRows> parts;
    // The base is held as it was when the curve was composed: only the layer
    // laid on it (a solved basis) moves with the quotes it was solved from.
    parts.push_back(without_origin(a_->risk_contributions(tape)));
    parts.push_back(b_->risk_contributions(tape));
    return merge_risk_rows(std::move(parts));
}

std::optional<std::string_view> ComposedDiscountCurve::adjoint_refusal() const {
    return first_refusal({a_.get(), b_.get()});
}

CurveBox ComposedDiscountCurve::clone_box() const {
    auto copy = std::make_unique<ComposedDiscountCurve>(a_->clone_box(), b_->clone_box());
    copy->reference_date_ = reference_date_;
    return copy;
}

}  // namespace zadezozad::curves
