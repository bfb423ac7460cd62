#pragma once

#include <string>
#include <string_view>

namespace zadezozad::bonds {

// A refused bond or counterparty static input; the text is the whole message.
struct StaticError {
    std::string text;
    std::string display() const { return text; }

    // "{name} must be finite, got {value}": a NaN or an infinity would be
    // written as null and could never be read back.
    static StaticError not_finite(std::string_view name, double value);
};

// True for a number that is neither NaN nor infinite.
inline bool is_finite_input(double v) { return v - v == 0.0; }

}  // namespace zadezozad::bonds
