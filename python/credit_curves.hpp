#pragma once

#include <nanobind/nanobind.h>

#include "curves/credit/default_term_structure.hpp"

namespace zadezozad::py {

// The shared credit-curve handle of a Python SurvivalCurve, FlatHazardCurve or
// IsdaSurvivalCurve: a fresh copy of the object's library curve on every call.
// Any other object raises KorvaneError
// "expected a SurvivalCurve, FlatHazardCurve, or IsdaSurvivalCurve".
curves::SharedDefaultCurve credit_arc(nanobind::handle obj);

}  // namespace zadezozad::py
