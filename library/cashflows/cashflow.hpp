#pragma once

#include "core/active_real.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::cashflows {

// A dated amount: the compiled form of fixed legs and bonds.
struct Cashflow {
    Date date;
    ActiveReal amount;
};

}  // namespace zadezozad::cashflows
