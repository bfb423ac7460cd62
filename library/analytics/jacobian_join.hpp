#pragma once

#include <cstddef>
#include <optional>

#include "curves/calibration_core/calibration_jacobian.hpp"
#include "curves/calibration_core/curve_role.hpp"
#include "market/market_input_id.hpp"

namespace zadezozad::analytics {

// The calibration role of a pillar's curve: discount, forward by index name,
// and the other kinds by their keys.
curves::CurveRole curve_role_of(const market::CurveId& curve);

namespace jacobian_join {

// The Jacobian row of a pillar of the curve of `origin`, among `rows` (the
// Jacobian's rows at the pillar's date, none when no row sits there): the
// row of that very curve, whatever role the curve is pinned in. A curve the
// calibration did not solve, or no curve's (none), has no row.
std::optional<std::size_t> row_of_curve(const curves::CalibrationJacobian& jacobian,
                                        const curves::CalibrationJacobian::RowsAtDate* rows, curves::CurveOrigin origin);

// The row of the pillar (role, date) in a Jacobian that knows no curves,
// read by role: a projection pillar without a row of its own joins the
// discount row of its date when the Jacobian telescopes its index onto the
// discount curve, or, attached without a calibration's key, declares no
// telescoping index at all; every other miss is none.
std::optional<std::size_t> row_for(const curves::CalibrationJacobian& jacobian, const curves::CurveRole& role,
                                   Date date);
// The same join among `rows`, the Jacobian's rows at the pillar's date.
std::optional<std::size_t> row_among(const curves::CalibrationJacobian& jacobian,
                                     const curves::CalibrationJacobian::RowsAtDate* rows, const curves::CurveRole& role);

}  // namespace jacobian_join

}  // namespace zadezozad::analytics
