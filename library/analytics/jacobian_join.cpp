#include "analytics/jacobian_join.hpp"

#include <algorithm>

namespace zadezozad::analytics {

curves::CurveRole curve_role_of(const market::CurveId& curve) {
    using C = market::CurveId::Kind;
    using R = curves::CurveRole::Kind;
    switch (curve.kind) {
        case C::Discount: return curves::CurveRole::discount();
        case C::Projection: return {R::Forward, curve.name};
        case C::Credit: return {R::Credit, curve.name};
        case C::Repo: return {R::Repo, curve.name};
        case C::SecuritySpread: return {R::SecuritySpread, curve.name};
        case C::Inflation: return {R::Inflation, curve.name};
    }
    return curves::CurveRole::discount();
}

namespace jacobian_join {

namespace {
bool same_role(const curves::CurveRole& a, const curves::CurveRole& b) {
    if (a.kind != b.kind) return false;
    return a.is_discount() || a.name == b.name;
}

bool telescopes(const curves::CalibrationJacobian& jacobian, const std::string& index) {
    const auto& telescoping = jacobian.telescoping();
    return std::find(telescoping.begin(), telescoping.end(), index) != telescoping.end();
}
}  // namespace

std::optional<std::size_t> row_of_curve(const curves::CalibrationJacobian& jacobian,
                                        const curves::CalibrationJacobian::RowsAtDate* rows, curves::CurveOrigin origin) {
    if (!rows || origin == curves::kNoOrigin) return std::nullopt;
    const auto& origins = jacobian.row_origins();
    for (const auto& [role, index] : *rows) {
        if (index < origins.size() && origins[index] == origin) return index;
    }
    return std::nullopt;
}

std::optional<std::size_t> row_for(const curves::CalibrationJacobian& jacobian, const curves::CurveRole& role,
                                   Date date) {
    return row_among(jacobian, jacobian.rows_at(date), role);
}

std::optional<std::size_t> row_among(const curves::CalibrationJacobian& jacobian,
                                     const curves::CalibrationJacobian::RowsAtDate* rows, const curves::CurveRole& role) {
    if (!rows) return std::nullopt;
    for (const auto& [row_role, index] : *rows) {
        if (same_role(row_role, role)) return index;
    }
    if (role.kind != curves::CurveRole::Kind::Forward) return std::nullopt;
    // A calibration's own Jacobian stands only for the indices it telescopes;
    // another calibration's index is not its discount curve.
    if ((jacobian.pinned_key() || !jacobian.telescoping().empty()) && !telescopes(jacobian, role.name)) {
        return std::nullopt;
    }
    for (const auto& [row_role, index] : *rows) {
        if (row_role.is_discount()) return index;
    }
    return std::nullopt;
}

}  // namespace jacobian_join

}  // namespace zadezozad::analytics
