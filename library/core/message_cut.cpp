#include "core/message_cut.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/utf8.hpp"

namespace zadezozad::core {

std::string cut_long_message(std::string_view text) {
    constexpr std::size_t kLongMessage = 1000;
    constexpr std::size_t kMessageHead = 400;
    constexpr std::size_t kMessageTail = 100;
    if (text.size() <= kLongMessage) return std::string(text);  // never more characters than bytes
    // The byte offset of each character; a byte that starts no well-formed
    // sequence counts as one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        const std::optional<utf8::CodePoint> decoded = utf8::decode_at(text, i);
        i += decoded ? decoded->length : 1;
    }
    const std::size_t characters = starts.size();
    if (characters <= kLongMessage) return std::string(text);
    return fmt::format("{}\u2026 ({} characters){}", text.substr(0, starts[kMessageHead]), characters,
                       text.substr(starts[characters - kMessageTail]));
}

}  // namespace zadezozad::core
