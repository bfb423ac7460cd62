#pragma once

#include "curves/interpolation.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

// One scheme for queries at or before a boundary pillar and another after it.
// Only a curve that is built with it checks the boundary against its pillars.
struct MixedInterpolation {
    Interpolation short_scheme = Interpolation::LogLinear;
    Date boundary;
    Interpolation long_scheme = Interpolation::LogLinear;
};

}  // namespace zadezozad::curves
