#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "curves/interpolation.hpp"
#include "curves/mixed_interpolation.hpp"
#include "statics/time/date.hpp"
#include "statics/time/rate_convention.hpp"

namespace zadezozad::py {

// The rate-convention argument (always named `convention`): a RateConvention
// object, or a (day_count, compounding[, frequency]) tuple of members or code
// strings, a 2-tuple meaning annual frequency. None and lists are refused.
time::RateConvention rate_convention_arg(nanobind::handle obj);

// "ACT/360, Compounded, 6M": the day count and compounding codes, and the
// frequency where it counts (compounded rates only).
std::string rate_convention_text(const time::RateConvention& convention);

// An `interp=` argument that also takes a MixedInterpolation: the plain scheme
// (the short one of a mixed interpolation) and, for a mixed one, its split.
// A null handle or None gives log-linear.
struct InterpChoice {
    curves::Interpolation scheme = curves::Interpolation::LogLinear;
    std::optional<curves::MixedInterpolation> mixed;
};
InterpChoice interp_choice_arg(nanobind::handle obj, std::string_view name = "interp");

// A list or tuple of (date, float) tuples, in the given order. A wrong
// container or item type raises TypeError naming the argument, a tuple of
// another length ValueError.
std::vector<std::pair<Date, double>> pillars_arg(nanobind::handle obj, std::string_view name);

}  // namespace zadezozad::py
