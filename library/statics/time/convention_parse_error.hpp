#pragma once

#include <string>

namespace zadezozad::time {

// The shared failure of the convention parsers (business-day convention,
// compounding, stub type, frequency, roll convention).
struct ConventionParseError {
    std::string text;  // the rejected text exactly as given
    std::string display() const;
};

}  // namespace zadezozad::time
