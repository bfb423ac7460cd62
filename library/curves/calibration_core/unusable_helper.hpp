#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

// Why a calibration cannot start from a helper, each error naming the
// helper's quote and carrying its pillar so that callers can name the quote
// row behind it.

// Every helper dated from a trade date must be dated from the curve's
// reference date: one dated from another day quotes another instrument
// (another spot, another settlement), and a curve solved to it would reprice
// nothing the market quoted. The first helper dated elsewhere is named.
// A helper that cannot be priced on the calibration's fixings (refusal_on)
// is named the same way.
std::expected<void, BootstrapError> check_helper_references(Date reference_date,
                                                            std::span<const SharedHelper> helpers,
                                                            const market::FixingSource* fixings);

// Every quote must be one some curve reaches (RateHelper::unreachable_quote):
// the first that none does is named with its quote as given, before any
// solve tries. `one_curve(helper)`: the helper projects on the curve it
// discounts on.
std::expected<void, BootstrapError> check_reachable_quotes(std::span<const SharedHelper> helpers,
                                                           const std::function<bool(const RateHelper&)>& one_curve);

// A helper as a refusal names it: its instrument and its quote as given,
// never its place in a list, so that one list gives one text in any order.
std::string quoted_instrument(const RateHelper& helper);

// A helper whose pillar is on or before the curve's reference date: no curve
// has a node there.
BootstrapError pillar_not_after_reference(const RateHelper& helper, Date reference_date);

// A helper whose quote no starting curve can reach, and why.
BootstrapError no_solution_for(const RateHelper& helper, std::string_view why);

// No helper to blame: the starting curve itself was refused, for `cause`.
BootstrapError no_starting_curve(std::string_view cause);

}  // namespace zadezozad::curves
