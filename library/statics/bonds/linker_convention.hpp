#pragma once

#include <cstdint>
#include <string_view>

namespace zadezozad::bonds {

// The street convention of an inflation-linked bond market.
enum class LinkerConvention : std::uint8_t {
    UsTipsRealYield,
    CanadianRrb,
    UkDmo,
    AustralianCapitalIndexed,
    // The Brazilian ANBIMA business-day convention.
    AnbimaBus252,
};

// "US TIPS real-yield", "Canadian RRB", "UK DMO", "Australian capital-indexed",
// "ANBIMA BUS/252".
constexpr std::string_view linker_convention_label(LinkerConvention convention) {
    constexpr std::string_view kLabels[] = {"US TIPS real-yield", "Canadian RRB", "UK DMO",
                                            "Australian capital-indexed", "ANBIMA BUS/252"};
    return kLabels[static_cast<std::uint8_t>(convention)];
}

}  // namespace zadezozad::bonds
