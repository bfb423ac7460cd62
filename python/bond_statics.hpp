#pragma once

#include <nanobind/nanobind.h>

#include <string_view>

#include "statics/bonds/bond_calc_mode.hpp"

namespace zadezozad::py {

// CalcModeArg: a BondCalcMode object (its value copied) or a registry name
// (resolved; KorvaneError "unknown bond calc mode: ..." when unknown). Any
// other object, None included, raises TypeError naming the argument and why
// each of the two forms did not fit.
bonds::BondCalcMode calc_mode_arg(nanobind::handle obj, std::string_view name);

}  // namespace zadezozad::py
