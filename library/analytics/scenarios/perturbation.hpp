#pragma once

#include <expected>
#include <memory>
#include <string>

#include "analytics/scenarios/scenario_error.hpp"
#include "market/market_context.hpp"

namespace zadezozad::analytics {

// One step of a scenario: turns a market context into a new one that shares
// every object it does not touch. Steps are immutable and read by several
// worker threads at once; the context they are given is never changed.
class ScenarioPerturbation {
public:
    virtual ~ScenarioPerturbation() = default;

    // The type or variant name with its fields, for diagnostics.
    virtual std::string debug() const = 0;
    // Consumes `ctx`; on failure it is dropped.
    virtual std::expected<market::MarketContext, ScenarioError> apply_owned(market::MarketContext ctx) const = 0;
    virtual std::string label() const = 0;
    // The step as a caller wrote it, for refusals that name the shock; by
    // default its label.
    virtual std::string shock_text() const { return label(); }

    // apply_owned on a copy of `ctx`.
    std::expected<market::MarketContext, ScenarioError> apply(const market::MarketContext& ctx) const {
        return apply_owned(market::MarketContext(ctx));
    }
};

using SharedPerturbation = std::shared_ptr<const ScenarioPerturbation>;

}  // namespace zadezozad::analytics
