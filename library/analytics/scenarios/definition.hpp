#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "analytics/scenarios/perturbation.hpp"

namespace zadezozad::analytics {

// One named scenario: its steps, first step first.
struct ScenarioDefinition {
    std::string name;
    std::vector<SharedPerturbation> steps;
};

// The base context with the steps applied in order: one copy of the base,
// taken over by each later step; the first failing step ends it.
std::expected<market::MarketContext, ScenarioError> shocked_context(const ScenarioDefinition& definition,
                                                                    const market::MarketContext& base);

// Records on `shocked`, made from `base` by the definition's steps, the
// steps' labels after the shocks `base` already carried.
void record_shocks(market::MarketContext& shocked, const ScenarioDefinition& definition,
                   const market::MarketContext& base);

// Refuses a run in which two scenarios share a name, naming the first name
// met twice: results are keyed by name, so one of them would be lost.
std::expected<void, ScenarioError> check_unique_names(std::span<const ScenarioDefinition> definitions);

}  // namespace zadezozad::analytics
