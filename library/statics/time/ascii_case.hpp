#pragma once

#include <string>
#include <string_view>

namespace zadezozad::time::detail {

// Case folding of the convention parsers: ASCII letters only, every other
// byte (blanks, separators, UTF-8) kept, so no parser accepts more than its
// codes up to case.
inline char ascii_upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper_char(c);
    return out;
}

// Equal up to ASCII case, without building folded copies.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper_char(a[i]) != ascii_upper_char(b[i])) return false;
    }
    return true;
}

}  // namespace zadezozad::time::detail
