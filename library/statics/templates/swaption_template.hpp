#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "statics/templates/ois_template.hpp"
#include "statics/templates/swap_template.hpp"

namespace zadezozad::templates {

// Expiry and swap tenor come from the trade ("1y5y"); the template holds the
// conventions of the underlying swap.
struct SwaptionTemplate {
    std::string name;  // in entry-name style, "usd_sofr_swaption"
    std::variant<SwapTemplate, OisTemplate> underlying;
    // Carried and copied; 0 in every built-in row.
    std::uint8_t setting = 0;
};

}  // namespace zadezozad::templates
