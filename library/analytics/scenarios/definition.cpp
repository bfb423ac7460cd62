#include "analytics/scenarios/definition.hpp"

namespace zadezozad::analytics {

std::expected<market::MarketContext, ScenarioError> shocked_context(const ScenarioDefinition& definition,
                                                                    const market::MarketContext& base) {
    if (definition.steps.empty()) return market::MarketContext(base);
    auto ctx = definition.steps.front()->apply(base);
    for (std::size_t k = 1; k < definition.steps.size() && ctx; ++k) ctx = definition.steps[k]->apply_owned(std::move(*ctx));
    return ctx;
}

}  // namespace zadezozad::analytics
