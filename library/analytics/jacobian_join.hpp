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

// Whether a Jacobian pinned under a calibration's key made the curve: its
// key's discount curve while that is still the curve it solved, an index it
// telescopes, an index it calibrated while that index's curve is still the
// one it solved, a curve of another kind it has rows for. One attached
// without a key owns nothing.
bool owns(const curves::CalibrationJacobian& jacobian, const market::CurveId& curve);

// The Jacobian row of the pillar (role, date). A projection pillar without a
// row of its own joins the discount row of its date when the Jacobian
// telescopes its index onto the discount curve, or, attached without a
// calibration's key, declares no telescoping index at all; every other miss
// is none. A discount row is taken for a discount pillar of any key: which
// Jacobian owns the pillar is `owns`'s answer.
std::optional<std::size_t> row_for(const curves::CalibrationJacobian& jacobian, const curves::CurveRole& role,
                                   Date date);
// The same join among `rows`, the Jacobian's rows at the pillar's date (none
// when no row sits there).
std::optional<std::size_t> row_among(const curves::CalibrationJacobian& jacobian,
                                     const curves::CalibrationJacobian::RowsAtDate* rows, const curves::CurveRole& role);

}  // namespace jacobian_join

}  // namespace zadezozad::analytics
