#include "core/debug_quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zadezozad::core {
namespace {

// Decodes one UTF-8 code point; invalid bytes come back as themselves so the
// quoting never fails on malformed input.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || i + length > text.size()) {
        ++i;
        return lead;
    }
    std::uint32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

struct CodePointRange {
    std::uint32_t first;
    std::uint32_t last;
};

constexpr CodePointRange kEscaped[] = {
#include "core/escaped_code_points.inc"
};

// Control, format, private-use, unassigned and combining characters, line and
// paragraph separators and non-ASCII spaces are written as escapes so that a
// message shows exactly what was given.
bool is_escaped(std::uint32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return false;
    const auto* it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), cp,
                                      [](std::uint32_t value, const CodePointRange& r) { return value < r.first; });
    return it != std::begin(kEscaped) && cp <= (it - 1)->last;
}

}  // namespace

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const std::uint32_t cp = next_code_point(text, i);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default:
                if (is_escaped(cp)) {
                    out += fmt::format("\\u{{{:x}}}", cp);
                } else {
                    out.append(text.substr(start, i - start));
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace zadezozad::core
