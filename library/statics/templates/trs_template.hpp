#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "statics/time/frequency.hpp"

namespace zadezozad::templates {

// A bond total-return swap; the reference bond is named on the product.
struct TrsTemplate {
    std::string name;      // the registry code
    std::string currency;  // funding currency; the funding leg is cash-collateralised in it
    std::optional<std::string> funding_index;
    time::Frequency funding_frequency = time::Frequency::Quarterly;
    // Set: the funding leg pays the fixed rate alone (gearing 0).
    bool fixed_funding = false;
    // Carried and copied; no computation reads it (0 in every built-in row).
    std::uint8_t setting = 0;
};

}  // namespace zadezozad::templates
