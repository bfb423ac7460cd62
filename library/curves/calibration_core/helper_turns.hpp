#pragma once

// The turns a calibration's helpers quote, carried by the curve they pin.

#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::curves {

// The curve seeded on the helpers' pillars, with each turn's rate on the
// turn's own days (RateHelper::turn_start); a turn ending on the pillar of a
// helper of another kind shares that date. A turn the curve cannot carry (on
// a scheme other than log-linear, off its pillars, holding another pillar) is
// refused naming it, dated by its pillar.
std::expected<PiecewiseDiscountCurve, BootstrapError> with_helper_turns(PiecewiseDiscountCurve curve,
                                                                        std::span<const SharedHelper> helpers);

// The same curve built at once from the helpers' seeds (their pillar dates,
// ascending, and log discount factors there, as PiecewiseDiscountCurve::
// checked_log_dfs gives them), with at least one turn among the helpers.
std::expected<PiecewiseDiscountCurve, BootstrapError> seeded_with_helper_turns(Date reference_date,
                                                                               std::span<const Date> dates,
                                                                               std::span<const ActiveReal> log_dfs,
                                                                               Interpolation interpolation,
                                                                               std::span<const SharedHelper> helpers);

// The date of the pillar each of one curve's helpers solves, in their order:
// its pillar date, but for a turn ending on the pillar of a helper of another
// kind, the pillar the curve gives the turn instead (its start, or the start
// of the turns running into it back to back). A quote's label and identity
// carry this date, so that no two quotes of one curve share one and a turn's
// risk reports at the days its quote sets.
std::vector<Date> solved_pillar_dates(std::span<const SharedHelper> helpers);

}  // namespace zadezozad::curves
