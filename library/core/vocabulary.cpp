#include "core/vocabulary.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"

namespace zadezozad::core::vocabulary {

std::string normalize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case ' ': case '\t': case '\n': case '\f': case '\r': case '-': case '_': continue;
            default: out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
    }
    return out;
}

std::string VocabularyParseError::display() const {
    return fmt::format("unknown {} {}; expected one of: {}", kind, debug_quote(text), fmt::join(accepted, ", "));
}

}  // namespace zadezozad::core::vocabulary
