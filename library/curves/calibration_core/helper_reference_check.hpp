#pragma once

#include <expected>
#include <span>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

// Every helper dated from a trade date must be dated from the curve's
// reference date: one dated from another day quotes another instrument
// (another spot, another settlement), and a curve solved to it would reprice
// nothing the market quoted. The first helper dated elsewhere is named with
// its quote and pillar.
std::expected<void, BootstrapError> check_helper_references(Date reference_date,
                                                            std::span<const SharedHelper> helpers);

// The refusal of a helper whose pillar is on or before the curve's reference
// date: no curve starting there can pin it. Names its quote and pillar.
BootstrapError pillar_not_after_reference(Date reference_date, const RateHelper& helper);

}  // namespace zadezozad::curves
