#include "analytics/scenarios/scenario_runner.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "analytics/scenarios/curve_roll.hpp"
#include "core/recording_tape.hpp"
#include "core/tape_suspension.hpp"
#include "core/worker_pool.hpp"

namespace zadezozad::analytics {

namespace {

ScenarioError failed(const ScenarioDefinition& definition, const std::variant<TapeError, PositionError>& error) {
    std::string detail = std::holds_alternative<PositionError>(error) ? std::get<PositionError>(error).debug()
                                                                      : std::get<TapeError>(error).display();
    return ScenarioError::valuation_failed(definition.name, std::move(detail));
}

// The scenario's contexts with each step that moves the valuation date (a
// roll) followed by the fixings the container's trades read in its window:
// one context per group of trades whose prints agree, each step applied to
// every group's context and a roll regrouping each group's trades.
std::expected<RolledGroups, ScenarioError> shocked_for(const ScenarioDefinition& definition, const Valuable& container,
                                                       const market::MarketContext& base) {
    RolledGroups groups{{base}, {}};
    for (const auto& step : definition.steps) {
        const bool roll = dynamic_cast<const CurveRoll*>(step.get()) != nullptr;
        const GroupParts parts = roll ? group_parts(container, groups) : GroupParts{};
        std::vector<RolledGroups> by_group;
        for (std::size_t g = 0; g < groups.contexts.size(); ++g) {
            market::MarketContext& ctx = groups.contexts[g];
            // Only a roll moves the date; the context it starts from is kept for it alone.
            std::optional<market::MarketContext> before;
            if (roll) before = ctx;
            auto next = step->apply_owned(std::move(ctx));
            if (!next) return std::unexpected(std::move(next.error()));
            if (before && next->valuation_date != before->valuation_date) {
                auto rolled = parts.parts[g]->roll_groups(*before, std::move(*next));
                if (!rolled) return std::unexpected(failed(definition, std::move(rolled.error())));
                by_group.push_back(std::move(*rolled));
            } else {
                by_group.push_back(RolledGroups{{std::move(*next)}, {}});
            }
        }
        groups = regrouped(groups.group_of, std::move(by_group));
    }
    for (auto& ctx : groups.contexts) record_shocks(ctx, definition, base);
    return groups;
}

std::expected<ValuationResult, ScenarioError> evaluate(const ScenarioDefinition& definition, const Valuable& container,
                                                       const market::MarketContext& base) {
    auto groups = shocked_for(definition, container, base);
    if (!groups) return std::unexpected(std::move(groups.error()));
    auto result = value(container, std::move(*groups));
    if (!result) return std::unexpected(failed(definition, result.error().error));
    return std::move(*result);
}

// A row whose measures read no risk: one plain forward pass in the shocked
// context, the same NPV the recorded valuation reports, without recording.
std::expected<ScenarioRow, ScenarioError> npv_row(const ScenarioDefinition& definition, const Valuable& container,
                                                  const market::MarketContext& base, const std::vector<Measure>& list) {
    auto groups = shocked_for(definition, container, base);
    if (!groups) return std::unexpected(std::move(groups.error()));
    auto pass = forward_in_groups(container, *groups);
    if (!pass) return std::unexpected(failed(definition, std::move(pass.error())));
    const double npv = pass->total.value();
    const market::MarketContext& ctx = groups->contexts.front();
    auto report = measures::evaluate(RiskFrame{{}, ctx.jacobians, npv, ctx.valuation_date}, list, {});
    if (!report) return std::unexpected(ScenarioError::invalid(report.error().display()));
    return ScenarioRow{definition.name, npv, std::move(*report)};
}

std::expected<ScenarioRow, ScenarioError> risk_row(const ScenarioDefinition& definition, const Valuable& container,
                                                   const market::MarketContext& base, const std::vector<Measure>& list) {
    auto result = evaluate(definition, container, base);
    if (!result) return std::unexpected(std::move(result.error()));
    auto report = result->measures(list, {});
    if (!report) return std::unexpected(ScenarioError::invalid(report.error().display()));
    return ScenarioRow{definition.name, result->npv, std::move(*report)};
}

}  // namespace

std::expected<ScenarioCube, ScenarioError> run_scenarios(std::span<const ScenarioDefinition> definitions,
                                                         const Valuable& container, const market::MarketContext& base) {
    if (auto unique = check_unique_names(definitions); !unique) return std::unexpected(std::move(unique.error()));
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
    if (auto unique = check_unique_names(definitions); !unique) return std::unexpected(std::move(unique.error()));
    const std::vector<Measure> list =
        measures ? *measures : std::vector<Measure>{Measure::pv(), Measure::risk(RiskAxis::Rates, Grouping::Total)};
    // Only what the measures read is computed: the recording and its sweep
    // are skipped when no measure reads risk.
    const auto row_of = measures::reads_risk(list, {}) ? risk_row : npv_row;
    std::vector<ScenarioRow> rows;
    rows.reserve(definitions.size());
    for (const auto& definition : definitions) {
        auto row = row_of(definition, container, base, list);
        if (!row) return std::unexpected(std::move(row.error()));
        rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace zadezozad::analytics
