#pragma once

#include <string>
#include <string_view>

namespace zadezozad::time::detail {

// Case folding of the convention parsers: ASCII letters only, every other
// byte (blanks, separators, UTF-8) kept, so no parser accepts more than its
// codes up to case.
inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace zadezozad::time::detail
