#include "market/risk_collectors.hpp"

#include <algorithm>
#include <optional>

namespace zadezozad::market::context {

namespace {

using Id = MarketInputId;

RiskError unregistered(const CurveId& id) { return RiskError{RiskError::Kind::UnregisteredCurve, id, {}, {}}; }

void append_shocks(const std::optional<std::vector<curves::ScenarioShockRow>>& shocks, RiskVector& rows) {
    if (!shocks) return;
    for (const auto& shock : *shocks) {
        if (shock.value != 0.0) rows.push_back({Id{Id::ScenarioShock{shock.label}}, shock.value});
    }
}

}  // namespace

std::expected<void, RiskError> collect_curve(const CurveId& id, const curves::YieldCurve& curve, const Tape& tape,
                                             RiskVector& rows, PillarReport report) {
    // A refusing curve is refused even if it reports rows: they would be wrong.
    if (auto refusal = curve.adjoint_refusal()) {
        return std::unexpected(RiskError{RiskError::Kind::NonDifferentiableCurve, id, std::string(*refusal), {}});
    }
    const curves::RiskRows contributions = curve.risk_contributions(tape);
    if (!contributions) return std::unexpected(unregistered(id));
    const bool opaque = report == PillarReport::Opaque;
    const auto kinds = report == PillarReport::Own ? curve.pillar_knot_kinds() : std::nullopt;
    // Room for every row up front: each one carries the curve's id, and
    // growing the vector would move them all again. A valuation reads a few
    // curves of like size one after another (a discount curve, then the
    // projection curve beside it), so the room taken leaves as much again
    // for the next one.
    if (const std::size_t wanted = rows.size() + contributions->size(); wanted > rows.capacity()) {
        rows.reserve(std::max(2 * wanted, 2 * rows.capacity()));
    }
    // The curve's last pillar row: each next one copies it (the id's texts
    // copied in place) and takes its own date, node and value.
    std::optional<std::size_t> last_pillar;
    for (curves::PillarRiskRow row : *contributions) {
        if (row.value == 0.0) continue;
        if (opaque) row.origin = curves::kNoOrigin;
        if (kinds && row.index < kinds->size()) {
            const time::KnotKind& kind = (*kinds)[row.index];
            if (const auto* meeting = std::get_if<time::MeetingId>(&kind.value)) {
                const auto pillar = std::make_shared<const Id::CurvePillar>(row.date, row.index, id, row.origin);
                rows.push_back({Id{Id::MeetingKnot{*meeting, pillar}}, row.value});
                continue;
            }
            if (kind.is_turn()) {
                const auto pillar = std::make_shared<const Id::CurvePillar>(row.date, row.index, id, row.origin);
                rows.push_back({Id{Id::TurnKnot{row.date, pillar}}, row.value});
                continue;
            }
        }
        if (last_pillar) {
            // Within the room reserved above, so the row copied stays put.
            RiskRow& added = rows.emplace_back(rows[*last_pillar]);
            auto& pillar = std::get<Id::CurvePillar>(added.id.value);
            pillar.date = row.date;
            pillar.node = row.index;
            pillar.origin = row.origin;
            added.value = row.value;
        } else {
            // Built in its slot: the id is copied once and never moved.
            RiskRow& added = rows.emplace_back();
            added.id.value.emplace<Id::CurvePillar>(row.date, row.index, id, row.origin);
            added.value = row.value;
        }
        last_pillar = rows.size() - 1;
    }
    append_shocks(curve.scenario_shock_contributions(tape), rows);
    return {};
}

std::expected<void, RiskError> collect_credit_curve(const CurveId& id, const curves::DefaultTermStructure& curve,
                                                    const Tape& tape, RiskVector& rows) {
    const auto contributions = curve.risk_contributions(tape);
    if (!contributions) return std::unexpected(unregistered(id));
    for (const curves::PillarRiskRow& row : *contributions) {
        if (row.value != 0.0) rows.push_back({Id{Id::CurvePillar{row.date, row.index, id, row.origin}}, row.value});
    }
    append_shocks(curve.scenario_shock_contributions(tape), rows);
    return {};
}

std::expected<void, RiskError> collect_inflation_curve(std::string_view index,
                                                       const curves::PiecewiseInflationCurve& curve,
                                                       const Tape& tape, RiskVector& rows) {
    const CurveId id = CurveId::named(CurveId::Kind::Inflation, std::string(index));
    const auto& levels = curve.levels();
    if (levels.empty() || !levels.front().has_slot()) return std::unexpected(unregistered(id));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double adjoint = tape.adjoint(levels[i].slot());
        if (adjoint != 0.0) rows.push_back({Id{Id::CurvePillar{curve.dates()[i], i, id, curves::kNoOrigin}}, adjoint});
    }
    return {};
}

std::expected<void, RiskError> collect_vol_surface(const VolSurfaceId& id,
                                                   const std::vector<std::vector<ActiveReal>>& grid,
                                                   const Tape& tape, RiskVector& rows) {
    if (grid.empty() || grid.front().empty()) return {};
    if (!grid.front().front().has_slot()) {
        return std::unexpected(RiskError{RiskError::Kind::UnregisteredVolSurface, {}, {}, id});
    }
    for (std::size_t i = 0; i < grid.size(); ++i) {
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            const double adjoint = tape.adjoint(grid[i][j].slot());
            if (adjoint != 0.0) rows.push_back({Id{Id::VolNode{id, i, j}}, adjoint});
        }
    }
    return {};
}

std::expected<void, RiskError> collect_fx_delta_surface(const FxPair& pair, const FxDeltaVolSurface& surface,
                                                        const Tape& tape, RiskVector& rows) {
    const VolSurfaceId id{VolSurfaceId::Kind::FxDelta, {}, pair};
    const auto& smiles = surface.smiles();
    for (std::size_t i = 0; i < smiles.size(); ++i) {
        const auto& vols = smiles[i].vols();
        if (vols.empty() || !vols.front().has_slot()) {
            return std::unexpected(RiskError{RiskError::Kind::UnregisteredVolSurface, {}, {}, id});
        }
        for (std::size_t j = 0; j < vols.size(); ++j) {
            const double adjoint = tape.adjoint(vols[j].slot());
            if (adjoint != 0.0) rows.push_back({Id{Id::VolNode{id, i, j}}, adjoint});
        }
    }
    return {};
}

}  // namespace zadezozad::market::context
