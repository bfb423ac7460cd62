#include "core/debug_quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "core/utf8.hpp"

namespace zadezozad::core {
namespace {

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
        // A byte that starts no well-formed sequence stands for itself, so
        // that quoting never fails on malformed input.
        const std::optional<utf8::CodePoint> decoded = utf8::decode_at(text, i);
        const std::uint32_t cp = decoded ? decoded->value : static_cast<unsigned char>(text[i]);
        i += decoded ? decoded->length : 1;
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
