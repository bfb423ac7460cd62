#pragma once

#include <concepts>
#include <expected>
#include <optional>

#include "core/active_real.hpp"
#include "curves/credit/base_correlation_curve.hpp"
#include "curves/credit/default_term_structure.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"
#include "market/pricing_error.hpp"
#include "market/recording_fixing_source.hpp"
#include "market/risk_factors.hpp"

namespace zadezozad::market {

// A reference entity's survival curve with the recovery the context holds.
struct CreditInput {
    const curves::DefaultTermStructure& curve;
    std::optional<double> recovery;
};

// The inputs handed to a product for one valuation; everything is borrowed
// for the duration of the call.
struct PricingInputs {
    std::optional<CreditInput> credit;  // present exactly when the product names an entity
    const curves::BaseCorrelationCurve* base_correlation;
    const curves::YieldCurve& discount;
    const curves::YieldCurve* projection;  // none on a single-curve context
    const FixingSource& fixings;
};

// The handles behind PricingInputs, held for the call.
struct ResolvedInputs {
    curves::SharedCurve discount;
    std::optional<curves::SharedCurve> projection;
    std::optional<curves::SharedDefaultCurve> credit;
    std::optional<double> recovery;
    const curves::BaseCorrelationCurve* base_correlation = nullptr;

    PricingInputs inputs(const FixingSource& fixings) const {
        std::optional<CreditInput> credit_input;
        if (credit) credit_input.emplace(CreditInput{**credit, recovery});
        return PricingInputs{credit_input, base_correlation, *discount, projection ? projection->get() : nullptr,
                             fixings};
    }
};

// A product that states what it needs from a market context.
template <class P>
concept PricingRiskFactors = requires(const P& product) {
    { product.risk_factors() } -> std::same_as<std::expected<RiskFactors, PricingError>>;
};

// A product that values itself from resolved inputs.
template <class P>
concept Priceable = PricingRiskFactors<P> && requires(const P& product, const PricingInputs& inputs) {
    { product.npv_with(inputs) } -> std::same_as<std::expected<ActiveReal, PricingError>>;
};

}  // namespace zadezozad::market
