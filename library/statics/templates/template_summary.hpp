#pragma once

#include <string>

#include "statics/templates/ois_template.hpp"
#include "statics/templates/swap_template.hpp"

namespace zadezozad::templates {

// The one-line summaries swap templates print as: registry code, floating
// index and the fixed leg's frequency and day count, e.g.
// "OisTemplate('USD-SOFR-OIS', USD-SOFR, fixed 1Y ACT/360)".
std::string describe(const OisTemplate& t);
std::string describe(const SwapTemplate& t);

}  // namespace zadezozad::templates
