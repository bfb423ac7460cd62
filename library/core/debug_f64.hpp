#pragma once

#include <fmt/format.h>

#include <string>

namespace zadezozad::core {

// The debug form of a double inside debug texts: the shortest decimal that
// reads back, with ".0" on whole numbers so that a float never reads as an
// integer ("365.0", "0.25", "1e+300", "inf").
inline std::string debug_f64(double v) {
    std::string s = fmt::format("{}", v);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace zadezozad::core
