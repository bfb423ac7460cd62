#include "analytics/scenarios/scenario_runner.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/recording_tape.hpp"
#include "core/tape_suspension.hpp"
#include "core/worker_pool.hpp"

namespace zadezozad::analytics {

namespace {

std::expected<ValuationResult, ScenarioError> evaluate(const ScenarioDefinition& definition, const Valuable& container,
                                                       const market::MarketContext& base) {
    auto ctx = shocked_context(definition, base);
    if (!ctx) return std::unexpected(std::move(ctx.error()));
    auto result = value(container, *ctx);
    if (!result) {
        const auto& error = result.error().error;
        std::string detail = std::holds_alternative<PositionError>(error) ? std::get<PositionError>(error).debug()
                                                                          : std::get<TapeError>(error).display();
        return std::unexpected(ScenarioError::valuation_failed(definition.name, std::move(detail)));
    }
    return std::move(*result);
}

}  // namespace

std::expected<ScenarioCube, ScenarioError> run_scenarios(std::span<const ScenarioDefinition> definitions,
                                                         const Valuable& container, const market::MarketContext& base) {
    std::vector<std::optional<std::expected<ValuationResult, ScenarioError>>> slots(definitions.size());
    {
        const TapeSuspension aside;
        core::run_in_pool([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, definitions.size()), [&](const auto& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    slots[i] = evaluate(definitions[i], container, base);
                }
            });
        });
    }
    ScenarioCube cube;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        auto& outcome = *slots[i];
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        cube.insert_or_assign(definitions[i].name, std::make_shared<const ValuationResult>(std::move(*outcome)));
    }
    return cube;
}

std::expected<std::vector<ScenarioRow>, ScenarioError> run_scenarios_compact(
    std::span<const ScenarioDefinition> definitions, const Valuable& container, const market::MarketContext& base,
    const std::optional<std::vector<Measure>>& measures) {
    if (auto refused = recording_refusal()) return std::unexpected(ScenarioError::tape(refused->display()));
    const std::vector<Measure> list =
        measures ? *measures : std::vector<Measure>{Measure::pv(), Measure::risk(RiskAxis::Rates, Grouping::Total)};
    std::vector<ScenarioRow> rows;
    rows.reserve(definitions.size());
    for (const auto& definition : definitions) {
        auto result = evaluate(definition, container, base);
        if (!result) return std::unexpected(std::move(result.error()));
        rows.push_back({definition.name, result->npv, result->measures(list, {})});
    }
    return rows;
}

}  // namespace zadezozad::analytics
