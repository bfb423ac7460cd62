#pragma once

// One curve that reprices every helper of a list, whatever solver its
// settings pick: every index a helper quotes reads the curve being solved (as
// if declared self-discounting), so a future or swap tagged with its index is
// priced on that curve instead of on a projection curve solved beside it and
// dropped. A helper that reads a curve the list cannot solve on one curve (a
// basis swap's other index, a cross-currency helper's peer discount curve or
// FX book) is refused, naming what it reads.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "curves/interpolation.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::curves {

struct OneCurveSettings {
    Interpolation interpolation = Interpolation::LogLinear;
    Extrapolation extrapolation = Extrapolation::Flat;
    std::optional<std::vector<Date>> pillars;
    std::optional<double> smoothing;
    std::optional<SplitSpec> split;
    std::shared_ptr<const market::FixingSource> fixings;
    // The solved curve is a spread layer over this curve: helpers discount
    // and project on base x layer.
    SharedCurve base;
    // Indices the caller declared self-discounting; every quoted index is
    // read so anyway, but a declaration takes the calibration system's route.
    std::vector<std::string> self_discounting;
};

// The first curve a helper reads but one curve cannot give it, as a missing
// peer: a forward curve by its index, a discount curve by its currency, or
// "fx" for the FX book.
std::expected<void, BootstrapError> refuse_peer_reads(std::span<const SharedHelper> helpers);

// The curve (the layer, over a base) that reprices every helper. Without
// fixings, custom pillars, smoothing, a split, a base, a continued tail or a
// declaration it is the single-curve bootstrap's; otherwise a calibration
// system solves it, staged or by least squares, and returns its one slot.
std::expected<PiecewiseDiscountCurve, BootstrapError> calibrate_one_curve(Date reference_date,
                                                                          std::span<const SharedHelper> helpers,
                                                                          const OneCurveSettings& settings);

}  // namespace zadezozad::curves
