#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "curves/calibration_core/rate_helper.hpp"

namespace zadezozad::curves {

// The one order a calibration reads a list of helpers in, whatever the order
// they were given: by pillar date, then everything else that tells two
// helpers apart (the curve pinned, its turn, the quote as given and as
// fitted, the weight, then the instrument's terms and name). A list is a set, so a solve that
// reads it in this order gives one curve, or one refusal, for every order of
// the same helpers. Returns, for each position of that order, the position in
// the list given; `weights` holds one weight per helper.
std::vector<std::size_t> canonical_helper_order(std::span<const SharedHelper> helpers,
                                                std::span<const double> weights);

}  // namespace zadezozad::curves
