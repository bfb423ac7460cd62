// The index-wired legs as products a market context can value: the context
// resolves the curves, the leg prices on them, and the context's recording
// fixing source catches a past reset the leg had to project.
#include "cashflows/ibor_leg.hpp"
#include "cashflows/overnight_leg.hpp"

namespace zadezozad::cashflows {
namespace {

template <class Leg>
market::RiskFactors index_risk_factors(const Leg& leg) {
    market::RiskFactors factors;
    factors.collateral = recipes::CollateralSpec::cash(leg.index.currency);
    factors.projection_index = std::string_view(leg.index.fixing_key);
    return factors;
}

// A single-curve context resolves no projection curve: the leg then projects
// off its discount curve.
template <class Leg>
ActiveReal index_leg_npv(const Leg& leg, const market::PricingInputs& inputs) {
    return leg.npv(inputs.discount, inputs.projection, &inputs.fixings);
}

}  // namespace

std::expected<market::RiskFactors, market::PricingError> IborLeg::risk_factors() const {
    return index_risk_factors(*this);
}

std::expected<ActiveReal, market::PricingError> IborLeg::npv_with(const market::PricingInputs& inputs) const {
    return index_leg_npv(*this, inputs);
}

std::expected<market::RiskFactors, market::PricingError> OvernightLeg::risk_factors() const {
    return index_risk_factors(*this);
}

std::expected<ActiveReal, market::PricingError> OvernightLeg::npv_with(const market::PricingInputs& inputs) const {
    return index_leg_npv(*this, inputs);
}

static_assert(market::Priceable<IborLeg>);
static_assert(market::Priceable<OvernightLeg>);

}  // namespace zadezozad::cashflows
