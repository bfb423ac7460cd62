#pragma once

#include <expected>
#include <span>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/rate_helper.hpp"

namespace zadezozad::curves {

class CalibrationSystem;

// What helpers read besides the curves being solved.
struct SolveContext {
    const market::FixingSource* fixings = nullptr;
    const PeerCurves* peers = nullptr;
    const fx::ExchangeRateManager* fx = nullptr;
    const YieldCurve* base = nullptr;

    static SolveContext of(const CalibrationSystem& system);
};

// How close the staged solve brings every helper to its quote: each residual
// is below this when a curve is returned.
inline constexpr double kStagedExactFit = 1e-12;
// The Newton steps a pillar (or a block of them) takes at most in one pass.
inline constexpr int kStagedNewtonSteps = 64;

// The curves a helper reads while `solving` is solved: with `discount` the
// solved curve projects and the helpers discount on `discount`; without, the
// solved curve does both.
HelperCurves staged_view(const PiecewiseDiscountCurve& solving, const YieldCurve* discount,
                         const SolveContext& context);

// The staged exact-fit solve: the discount curve, then each forward curve on
// it, each curve front to back by Newton on one node per helper, re-swept
// until every helper is exact. A curve a pillar of which no helper's value
// reads is refused naming it (fixed_pillars.hpp), unless `warm_start`: a
// least-squares solve starting from these curves reads its own.
std::expected<CalibratedCurves, BootstrapError> calibrate_staged(const CalibrationSystem& system,
                                                                 bool warm_start = false);

// One curve. With `discount` the solved curve projects and the helpers
// discount on `discount`; without, the solved curve does both.
std::expected<PiecewiseDiscountCurve, BootstrapError> solve_curve(Date reference_date,
                                                                  std::span<const SharedHelper> helpers,
                                                                  Interpolation interpolation,
                                                                  Extrapolation extrapolation,
                                                                  const YieldCurve* discount,
                                                                  const SolveContext& context,
                                                                  bool warm_start = false);

}  // namespace zadezozad::curves
