#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace zadezozad::core {

// A short owned text: up to 22 bytes inline, longer texts on the heap. Codes
// of collateral keys are almost always short, so keys copy without allocating.
class InlineStr {
public:
    static constexpr std::size_t kInlineCapacity = 22;

    InlineStr() : InlineStr(std::string_view{}) {}
    explicit InlineStr(std::string_view text);
    // Ids holding keys are copied and moved on every valuation, so the inline
    // form (nearly every key) copies and moves here, without a call.
    InlineStr(const InlineStr& other) {
        if (other.tag_ == Tag::Inline) {
            length_ = other.length_;
            std::memcpy(bytes_, other.bytes_, kInlineCapacity);
        } else {
            *this = InlineStr(other.view());
        }
    }
    InlineStr& operator=(const InlineStr& other);
    // A moved-from value is the empty text, whatever form it had.
    InlineStr(InlineStr&& other) noexcept { take(other); }
    InlineStr& operator=(InlineStr&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }

    std::string_view view() const {
        return tag_ == Tag::Inline ? std::string_view(bytes_, length_) : std::string_view(heap_.get(), heap_length_);
    }
    std::string str() const { return std::string(view()); }
    bool is_inline() const { return tag_ == Tag::Inline; }
    std::string debug() const;

    friend bool operator==(const InlineStr& a, const InlineStr& b) { return a.view() == b.view(); }
    friend auto operator<=>(const InlineStr& a, const InlineStr& b) { return a.view() <=> b.view(); }

private:
    void take(InlineStr& other) noexcept {
        tag_ = other.tag_;
        length_ = other.length_;
        std::memcpy(bytes_, other.bytes_, kInlineCapacity);
        heap_ = std::move(other.heap_);
        heap_length_ = other.heap_length_;
        other.tag_ = Tag::Inline;
        other.length_ = 0;
        other.heap_length_ = 0;
    }

    enum class Tag : std::uint8_t { Inline = 0, Heap = 1 };
    Tag tag_ = Tag::Inline;
    std::uint8_t length_ = 0;
    char bytes_[kInlineCapacity] = {};
    std::unique_ptr<char[]> heap_;
    std::size_t heap_length_ = 0;
};

}  // namespace zadezozad::core
