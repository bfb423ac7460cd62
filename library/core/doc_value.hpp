#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zadezozad::core {

// One value of a document (JSON text or plain Python values) on its way
// between the text or objects and the typed document records. Objects keep
// their members in document order. A node read from JSON text remembers where
// it ended, so that errors found while reading it carry a position.
struct DocValue {
    enum class Kind : std::uint8_t {
        Null,
        Bool,
        Int,       // fits in 64 signed bits
        UInt,      // beyond the signed range, up to 64 unsigned bits
        BigInt,    // a Python int beyond 64 bits; `text` holds its digits
        Double,
        String,
        Array,
        Object,
        Set,       // a Python set or frozenset: no order, never a list
        Bytes,     // a Python bytes-like object: never a string or a list
        Foreign,   // a Python object of a type documents do not take
    };
    static constexpr std::uint32_t kNoPosition = 0xffffffffu;

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t uinteger = 0;
    double number = 0.0;
    // The text of a string; the digits of a BigInt; for Python values the
    // type's name where messages need it (containers, bytes, foreign objects).
    std::string text;
    std::vector<DocValue> items;                            // Array, Set
    std::vector<std::pair<std::string, DocValue>> members;  // Object
    std::uint32_t end = kNoPosition;                        // offset just past the value

    static DocValue string(std::string s) {
        DocValue v;
        v.kind = Kind::String;
        v.text = std::move(s);
        return v;
    }
    static DocValue real(double d) {
        DocValue v;
        v.kind = Kind::Double;
        v.number = d;
        return v;
    }
    static DocValue whole(std::int64_t i) {
        DocValue v;
        v.kind = Kind::Int;
        v.integer = i;
        return v;
    }
    static DocValue flag(bool b) {
        DocValue v;
        v.kind = Kind::Bool;
        v.boolean = b;
        return v;
    }
    static DocValue object(std::size_t capacity = 0) {
        DocValue v;
        v.kind = Kind::Object;
        v.members.reserve(capacity);
        return v;
    }
    static DocValue array() {
        DocValue v;
        v.kind = Kind::Array;
        return v;
    }

    // Appends a member (writers add keys in writing order) and returns its value.
    DocValue& add(std::string key, DocValue value) {
        members.emplace_back(std::move(key), std::move(value));
        return members.back().second;
    }
};

// A reading error: the message and, for JSON text, the offset at which the
// reader detected it.
struct DocError {
    std::string message;
    std::uint32_t offset = DocValue::kNoPosition;
};

// Documents nest at most this many arrays and objects (the document's own
// levels included); one more gives "recursion limit exceeded".
inline constexpr int kDocumentDepthLimit = 127;

}  // namespace zadezozad::core
