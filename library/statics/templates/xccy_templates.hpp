#pragma once

#include <string_view>

#include "statics/templates/mtm_fx_index.hpp"

namespace zadezozad::templates::xccy {

// The MtM fixing spec of a built-in row: reset lag 2D; the calendar code is
// one of the library's own.
FxIndexSpec fx(std::string_view pair, std::string_view calendar_code,
               std::string_view reset_currency);

}  // namespace zadezozad::templates::xccy
