#pragma once

#include <string>

#include "instruments/credit/cds/cds_static.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "instruments/fx/fx_option.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"

namespace zadezozad::instruments {

// The one-line summaries built instruments print as: what is traded, which
// side, how much, at what rate and between which dates, e.g.
// "OvernightIndexedSwap(USD-SOFR, payer, notional 100000000 USD, fixed 0.0375,
// 2026-03-18 to 2036-03-18)".
std::string describe(const VanillaSwap& swap);
std::string describe(const OvernightIndexedSwap& swap);
std::string describe(const FxForward& forward);
std::string describe(const FxSwap& swap);
std::string describe(const FxOption& option);

}  // namespace zadezozad::instruments

namespace zadezozad::instruments::credit {

std::string describe(const CdsStatic& cds);

}  // namespace zadezozad::instruments::credit
