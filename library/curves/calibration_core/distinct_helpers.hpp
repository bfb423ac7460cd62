#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/rate_helper.hpp"

namespace zadezozad::curves {

// The two ways a helper list can quote one thing twice, each refused before
// a solve would meet it.

// The exact fit: one quote per pillar date. A turn may end on another
// helper's pillar (its unknown is the drop over its own days, not the node
// there), but two helpers of one kind (two turns, or two that are no turn)
// on one date are refused, naming both, whatever the order they came in.
// `sorted` is sorted by pillar date, ties in list order.
std::expected<void, BootstrapError> check_one_quote_per_pillar(std::span<const SharedHelper> sorted);

// Any fit: one quote per instrument. Different instruments may end on one
// date and over-determine it, but one instrument listed twice would be fitted
// to the average of its quotes and split its risk over two columns of one
// label. `helpers` is read in the calibration's one order (helper_order.hpp),
// so the repeat named, with both quotes, is the same whatever the order the
// list was given in. The first
// `on_discount` helpers price on the discount curve (a system's discount
// helpers lead its list): there a contract given with its index and without
// it is one instrument.
std::expected<void, BootstrapError> check_one_quote_per_instrument(std::span<const SharedHelper> helpers,
                                                                   std::size_t on_discount = 0);

}  // namespace zadezozad::curves
