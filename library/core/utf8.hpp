#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zadezozad::core::utf8 {

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes of its encoding
};

// The code point whose encoding starts at text[i]; none for a byte that does
// not start a complete sequence (a stray continuation byte, a truncated or
// broken sequence), so that callers decide how to show or skip it. Overlong
// forms are not refused: texts reach the library from Python as valid UTF-8.
std::optional<CodePoint> decode_at(std::string_view text, std::size_t i);

// Unicode's White_Space property: codes and tenors are trimmed of it, as
// users paste them from documents that carry no-break and ideographic spaces.
bool is_white_space(char32_t c);

// The text without leading and trailing white space; bytes that are not
// well-formed UTF-8 are never trimmed.
std::string_view trim_white_space(std::string_view text);

}  // namespace zadezozad::core::utf8
