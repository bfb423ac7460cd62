#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analytics/scenarios/definition.hpp"
#include "analytics/valuation_result.hpp"

namespace zadezozad::analytics {

// Per scenario name (byte order), the valuation under that scenario.
using ScenarioCube = std::map<std::string, std::shared_ptr<const ValuationResult>, std::less<>>;

// One scenario of a compact run: its NPV and the requested measures.
struct ScenarioRow {
    std::string name;
    double npv = 0.0;
    MeasureReport measures;
};

// Values the container with risk under every scenario, concurrently on the
// worker pool. Every scenario is valued; the first failure in definition
// order is returned, so results and errors do not depend on the pool size.
// Two scenarios of one name are refused before anything is valued. The
// caller's active tape is set aside for the run.
std::expected<ScenarioCube, ScenarioError> run_scenarios(std::span<const ScenarioDefinition> definitions,
                                                         const Valuable& container, const market::MarketContext& base);

// The same valuations one after another on the calling thread, each reduced
// at once to a row (PV and ZERO_DV01 unless measures are given); the first
// failure stops the run. Refused up front inside an open recording or tape.
// When no measure reads risk (PV, THETA, GAMMA) each scenario is one plain
// pass, with no recording.
std::expected<std::vector<ScenarioRow>, ScenarioError> run_scenarios_compact(
    std::span<const ScenarioDefinition> definitions, const Valuable& container, const market::MarketContext& base,
    const std::optional<std::vector<Measure>>& measures);

}  // namespace zadezozad::analytics
