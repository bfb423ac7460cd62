#pragma once

#include <cstdint>
#include <string_view>

namespace zadezozad::templates {

// The declared direction of a template's schedule generation.
enum class DateGeneration : std::uint8_t { Backward, Forward, Cds };

// "Backward", "Forward", "Cds".
std::string_view text(DateGeneration generation);

}  // namespace zadezozad::templates
