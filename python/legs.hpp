#pragma once

#include "cashflows/ibor_leg.hpp"
#include "cashflows/overnight_leg.hpp"

namespace zadezozad::py {

// The Python objects of the index-wired legs, shared with the risk views
// that attach `risk_in` to them.
struct PyIborLeg {
    cashflows::IborLeg leg;
};
struct PyOvernightLeg {
    cashflows::OvernightLeg leg;
};

}  // namespace zadezozad::py
