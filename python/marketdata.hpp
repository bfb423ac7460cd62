#pragma once

#include <nanobind/nanobind.h>

#include "statics/recipes/collateral_key.hpp"

namespace zadezozad::py {

// The collateral key of a discount curve, recipe or calibrated bundle: a str
// is the own-currency cash key of that text, a tuple of exactly two str is
// (cashflow, collateral). The texts are kept verbatim. Any other object raises
// KorvaneError "collateral key must be a currency str or a (cashflow,
// collateral) tuple", never TypeError.
recipes::CollateralSpec collateral_key(nanobind::handle obj);

}  // namespace zadezozad::py
