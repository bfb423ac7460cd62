#include "core/inline_str.hpp"

#include "core/debug_quote.hpp"

namespace zadezozad::core {

InlineStr::InlineStr(std::string_view text) {
    if (text.size() <= kInlineCapacity) {
        tag_ = Tag::Inline;
        length_ = static_cast<std::uint8_t>(text.size());
        // An empty view may hold a null pointer, which memcpy may not be
        // given even for zero bytes.
        if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    } else {
        tag_ = Tag::Heap;
        heap_ = std::make_unique<char[]>(text.size());
        std::memcpy(heap_.get(), text.data(), text.size());
        heap_length_ = text.size();
    }
}

InlineStr& InlineStr::operator=(const InlineStr& other) {
    if (this != &other) *this = InlineStr(other.view());
    return *this;
}

std::string InlineStr::debug() const { return debug_quote(view()); }

}  // namespace zadezozad::core
