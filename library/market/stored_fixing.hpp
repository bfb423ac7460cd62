#pragma once

#include <fmt/format.h>

#include <string>

#include "core/debug_f64.hpp"
#include "market/fixing_provenance.hpp"

namespace zadezozad::market {

// One fixing as the index publishes it (a rate as a decimal, an index level,
// an FX rate) with where it came from.
struct StoredFixing {
    double value = 0.0;
    FixingProvenance provenance = FixingProvenance::Published;

    std::string debug() const {
        return fmt::format("StoredFixing {{ value: {}, provenance: {} }}", core::debug_f64(value),
                           provenance_name(provenance));
    }
};

}  // namespace zadezozad::market
