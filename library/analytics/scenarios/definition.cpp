#include "analytics/scenarios/definition.hpp"

#include <set>
#include <string_view>

namespace zadezozad::analytics {

std::expected<market::MarketContext, ScenarioError> shocked_context(const ScenarioDefinition& definition,
                                                                    const market::MarketContext& base) {
    if (definition.steps.empty()) return market::MarketContext(base);
    auto ctx = definition.steps.front()->apply(base);
    for (std::size_t k = 1; k < definition.steps.size() && ctx; ++k) ctx = definition.steps[k]->apply_owned(std::move(*ctx));
    if (ctx) record_shocks(*ctx, definition, base);
    return ctx;
}

void record_shocks(market::MarketContext& shocked, const ScenarioDefinition& definition,
                   const market::MarketContext& base) {
    shocked.scenario_shocks = base.scenario_shocks;
    for (const SharedPerturbation& step : definition.steps) shocked.scenario_shocks.push_back(step->shock_text());
}

std::expected<void, ScenarioError> check_unique_names(std::span<const ScenarioDefinition> definitions) {
    std::set<std::string_view> seen;
    for (const auto& definition : definitions) {
        if (!seen.insert(definition.name).second) return std::unexpected(ScenarioError::duplicate_name(definition.name));
    }
    return {};
}

}  // namespace zadezozad::analytics
