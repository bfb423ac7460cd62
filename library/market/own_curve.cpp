/*
 * Gives the wrapper a separate copy of its state before registering pillars or cloning.
 */
#include "market/own_curve.hpp"

namespace zadezozad::market {

std::vector<ActiveReal> OwnCurve::register_pillars_as_inputs() {
    curves::CurveBox copy = state_->clone_box();
    std::vector<ActiveReal> inputs = copy->register_pillars_as_inputs();
    // Later reads and risk queries go through state_, so it must become the registered copy.
    state_ = curves::SharedCurve(std::move(copy));
    return inputs;
}

curves::CurveBox OwnCurve::clone_box() const {
    return std::make_unique<OwnCurve>(curves::SharedCurve(state_->clone_box()));
}

}  // namespace zadezozad::market
