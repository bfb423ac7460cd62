#include "core/utf8.hpp"

namespace zadezozad::core::utf8 {

std::optional<CodePoint> decode_at(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80            ? 1
                               : (lead >> 5) == 0x6   ? 2
                               : (lead >> 4) == 0xE   ? 3
                               : (lead >> 3) == 0x1E  ? 4
                                                      : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte & 0x3F);
    }
    return CodePoint{value, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    const auto white_at = [&](std::size_t i) -> std::optional<std::size_t> {
        const std::optional<CodePoint> c = decode_at(text, i);
        if (!c || !is_white_space(c->value)) return std::nullopt;
        return c->length;
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::optional<std::size_t> length = white_at(begin);
        if (!length) break;
        begin += *length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back up over at most three continuation bytes to the last code point's start.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        const std::optional<std::size_t> length = white_at(start);
        if (!length || start + *length != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace zadezozad::core::utf8
