#pragma once

#include <span>

#include "core/active_real.hpp"

namespace zadezozad::market::vol {

// Linear interpolation of volatility nodes ys over ascending pillars xs,
// flat beyond both ends. The abscissa may itself be a tape input (a bond
// option's forward duration), so the result carries derivatives in both
// neighbouring nodes and in x. ys holds at least as many nodes as xs has
// pillars, and xs at least one (callers' invariant); a NaN abscissa reads the
// first segment.
ActiveReal interp_vol(std::span<const double> xs, std::span<const ActiveReal> ys, const ActiveReal& x);

}  // namespace zadezozad::market::vol
