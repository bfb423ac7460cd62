#pragma once

#include <optional>
#include <string_view>

#include "statics/templates/mtm_fx_index.hpp"

namespace zadezozad::templates::xccy {

// The MtM fixing spec of a built-in row: reset lag 2D; the calendar code is
// one of the library's own.
FxIndexSpec fx(std::string_view pair, std::string_view calendar_code,
               std::string_view reset_currency);

// The floating-leg index codes of a built-in cross-currency template, first
// leg then second; empty for a fixed leg. Templates carry no leg index, so the
// swaps built from them name it here: each leg projects off its own index,
// and a leg that compounds an overnight index dates the swap on the days it
// is published. None for a code no built-in row holds.
struct LegIndexCodes {
    std::string_view first;
    std::string_view second;
};
std::optional<LegIndexCodes> leg_index_codes(std::string_view template_code);

}  // namespace zadezozad::templates::xccy
