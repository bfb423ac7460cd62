#pragma once

#include <cstdint>
#include <string_view>

namespace zadezozad::market {

// Where a stored fixing came from. A published fixing is what the market
// observed and is never overwritten by a rolled (synthesized) value.
enum class FixingProvenance : std::uint8_t {
    Published = 0,     // observed by the user
    Synthesized = 1,   // written when a context is rolled forward over resets
    Materialized = 2,  // a future reset stored explicitly so it carries its own risk
};

constexpr std::string_view provenance_name(FixingProvenance p) {
    switch (p) {
        case FixingProvenance::Published: return "Published";
        case FixingProvenance::Synthesized: return "Synthesized";
        case FixingProvenance::Materialized: return "Materialized";
    }
    return "Published";
}

}  // namespace zadezozad::market
