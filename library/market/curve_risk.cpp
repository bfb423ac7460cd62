#include "market/curve_risk.hpp"

#include <fmt/format.h>

namespace zadezozad::market {

std::string RiskError::display() const {
    switch (kind) {
        case Kind::UnregisteredPillars:
            return fmt::format(
                "pinned curve {} has unregistered pillars — register its pillars as tape inputs before pinning, or "
                "its risk reads as zero",
                curve);
        case Kind::PillarRiskRefused:
            return fmt::format("pinned curve {} cannot report pillar risk: {}", curve, reason);
    }
    return {};
}

std::expected<std::vector<CurveRiskRow>, RiskError> collect_curve(const std::string& name,
                                                                  const curves::YieldCurve& curve, const Tape& tape) {
    if (auto refusal = curve.adjoint_refusal()) {
        return std::unexpected(RiskError{RiskError::Kind::PillarRiskRefused, name, std::string(*refusal)});
    }
    curves::RiskRows rows = curve.risk_contributions(tape);
    if (!rows) return std::unexpected(RiskError{RiskError::Kind::UnregisteredPillars, name, {}});
    const auto kinds = curve.pillar_knot_kinds();
    std::vector<CurveRiskRow> out;
    out.reserve(rows->size());
    for (const curves::PillarRiskRow& row : *rows) {
        CurveRiskRow risk{CurveRiskRow::Kind::Pillar, name, row.index, row.date, std::nullopt, row.value};
        if (kinds && row.index < kinds->size()) {
            const time::KnotKind& kind = (*kinds)[row.index];
            if (const auto* meeting = std::get_if<time::MeetingId>(&kind.value)) {
                risk.kind = CurveRiskRow::Kind::MeetingKnot;
                risk.meeting = *meeting;
            } else if (kind.is_turn()) {
                risk.kind = CurveRiskRow::Kind::TurnKnot;
            }
        }
        out.push_back(std::move(risk));
    }
    return out;
}

}  // namespace zadezozad::market
