#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/recording_tape.hpp"
#include "curves/credit/default_term_structure.hpp"
#include "curves/inflation/piecewise_inflation_curve.hpp"
#include "curves/yield_curve.hpp"
#include "market/fx_delta_vol_surface.hpp"
#include "market/market_input_id.hpp"

namespace zadezozad::market::context {

// Each collector appends the non-zero rows of one armed object, in the
// object's own order, after the reverse sweep. An object that cannot report
// (never registered, or refusing pillar risk) is an error rather than a
// silent zero.

// How a curve's pillars report: as the curve's own (a calibration's curve
// keeps its origin, a step curve's knots report as meetings and turns), as
// its role's (its knots plain rows of `id`, whose origin they keep: another
// curve reports those meetings), or opaque, every pillar a plain row of `id`
// that no calibration owns.
enum class PillarReport : std::uint8_t { Own, Keyed, Opaque };

std::expected<void, RiskError> collect_curve(const CurveId& id, const curves::YieldCurve& curve, const Tape& tape,
                                             RiskVector& rows, PillarReport report = PillarReport::Own);

std::expected<void, RiskError> collect_credit_curve(const CurveId& id, const curves::DefaultTermStructure& curve,
                                                    const Tape& tape, RiskVector& rows);

std::expected<void, RiskError> collect_inflation_curve(std::string_view index,
                                                       const curves::PiecewiseInflationCurve& curve,
                                                       const Tape& tape, RiskVector& rows);

// Nodes of a volatility grid, one row of node vols per expiry; an empty grid
// adds nothing.
std::expected<void, RiskError> collect_vol_surface(const VolSurfaceId& id,
                                                   const std::vector<std::vector<ActiveReal>>& grid,
                                                   const Tape& tape, RiskVector& rows);

// Every node of every smile of an FX delta surface, smile i by node j.
std::expected<void, RiskError> collect_fx_delta_surface(const FxPair& pair, const FxDeltaVolSurface& surface,
                                                        const Tape& tape, RiskVector& rows);

}  // namespace zadezozad::market::context
