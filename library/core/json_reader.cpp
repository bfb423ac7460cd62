#include "core/json_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace zadezozad::core {
namespace {

// An iterator over the text that publishes how far the parser has read, so
// that the tree can remember where each value ended.
struct TrackedIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** cursor = nullptr;

    reference operator*() const { return *p; }
    TrackedIterator& operator++() {
        ++p;
        *cursor = p;
        return *this;
    }
    TrackedIterator operator++(int) {
        TrackedIterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const TrackedIterator& a, const TrackedIterator& b) { return a.p == b.p; }
};

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder(const char* begin, const char** cursor) : begin_(begin), cursor_(cursor) {}

    bool null() override { return put(DocValue{}); }
    bool boolean(bool b) override { return put(DocValue::flag(b)); }
    bool number_integer(number_integer_t i) override { return put_number(DocValue::whole(i)); }
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return put_number(DocValue::whole(static_cast<std::int64_t>(u)));
        DocValue v;
        v.kind = DocValue::Kind::UInt;
        v.uinteger = u;
        return put_number(std::move(v));
    }
    bool number_float(number_float_t d, const string_t&) override { return put_number(DocValue::real(d)); }
    bool string(string_t& s) override { return put(DocValue::string(std::move(s))); }
    bool binary(binary_t&) override { return fail("expected value"); }

    bool start_object(std::size_t) override { return open(DocValue::object()); }
    bool start_array(std::size_t) override { return open(DocValue::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        Frame& frame = stack_.back();
        DocValue& obj = *frame.node;
        bool repeated = false;
        if (frame.keys) {
            repeated = !frame.keys->insert(k).second;
        } else {
            repeated = std::any_of(obj.members.begin(), obj.members.end(),
                                   [&](const auto& m) { return m.first == k; });
            if (!repeated && obj.members.size() >= 32) {
                frame.keys = std::make_unique<std::unordered_set<std::string>>();
                for (const auto& m : obj.members) frame.keys->insert(m.first);
                frame.keys->insert(k);
            }
        }
        if (repeated) return fail(fmt::format("duplicate field `{}`", k));
        pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) override {
        const bool nested = !stack_.empty();
        const bool in_array = nested && stack_.back().node->kind == DocValue::Kind::Array;
        error_ = DocError{translate(ex.what(), last_token, in_array, nested), static_cast<std::uint32_t>(position)};
        return false;
    }

    DocValue take_root() { return std::move(root_); }
    std::optional<DocError>& error() { return error_; }

private:
    struct Frame {
        DocValue* node;
        std::unique_ptr<std::unordered_set<std::string>> keys;  // only for large objects
    };

    std::uint32_t here() const { return static_cast<std::uint32_t>(*cursor_ - begin_); }

    bool fail(std::string message) {
        error_ = DocError{std::move(message), here()};
        return false;
    }

    // Places a finished or newly opened value at the current position.
    DocValue* place(DocValue v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        DocValue& parent = *stack_.back().node;
        if (parent.kind == DocValue::Kind::Object) return &parent.add(std::move(pending_key_), std::move(v));
        parent.items.push_back(std::move(v));
        return &parent.items.back();
    }

    bool put(DocValue v) {
        v.end = here();
        place(std::move(v));
        return true;
    }

    // The lexer reads one character past a number before it reports it.
    bool put_number(DocValue v) {
        std::uint32_t end = here();
        if (end > 0) {
            const char last = begin_[end - 1];
            const bool numeric = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' ||
                                 last == '+' || last == '-';
            if (!numeric) --end;
        }
        v.end = end;
        place(std::move(v));
        return true;
    }

    bool open(DocValue v) {
        if (static_cast<int>(stack_.size()) >= kDocumentDepthLimit) return fail("recursion limit exceeded");
        stack_.push_back(Frame{place(std::move(v)), nullptr});
        return true;
    }

    bool close() {
        stack_.back().node->end = here();
        stack_.pop_back();
        return true;
    }

    static std::string translate(std::string_view what, std::string_view last_token, bool in_array, bool nested) {
        if (contains(what, "number overflow")) return "number out of range";
        if (contains(what, "unexpected end of input")) {
            if (!nested) return "EOF while parsing a value";
            return in_array ? "EOF while parsing a list" : "EOF while parsing an object";
        }
        if (contains(what, "expected end of input")) return "trailing characters";
        if (contains(what, "missing closing quote")) return "EOF while parsing a string";
        if (contains(what, "control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
        if (contains(what, "forbidden character after backslash")) return "invalid escape";
        if (contains(what, "must be followed by 4 hex digits")) return "unexpected end of hex escape";
        if (contains(what, "surrogate U+D800..U+DBFF")) return "lone leading surrogate in hex escape";
        if (contains(what, "surrogate U+DC00") || contains(what, "UTF-8")) return "invalid unicode code point";
        if (contains(what, "invalid number") || contains(what, "expected digit")) return "invalid number";
        if (contains(what, "invalid literal")) {
            const auto start = last_token.find_first_not_of("[{,: \t\r\n");
            const char first = start == std::string_view::npos ? '\0' : last_token[start];
            return first == 't' || first == 'f' || first == 'n' ? "expected ident" : "expected value";
        }
        if (contains(what, "parsing object separator")) return "expected `:`";
        if (contains(what, "parsing object key")) {
            return contains(what, "unexpected '}'") ? "trailing comma" : "key must be a string";
        }
        if (contains(what, "parsing array")) return "expected `,` or `]`";
        if (contains(what, "parsing object")) return "expected `,` or `}`";
        if (contains(what, "unexpected ']'")) return "trailing comma";
        return "expected value";
    }

    const char* begin_;
    const char** cursor_;
    DocValue root_;
    std::vector<Frame> stack_;
    std::string pending_key_;
    std::optional<DocError> error_;
};

}  // namespace

std::expected<DocValue, DocError> read_json(std::string_view text) {
    const char* cursor = text.data();
    TreeBuilder builder(text.data(), &cursor);
    const TrackedIterator first{text.data(), &cursor};
    const TrackedIterator last{text.data() + text.size(), &cursor};
    const bool ok = nlohmann::json::sax_parse(first, last, &builder);
    if (!ok || builder.error()) {
        if (builder.error()) return std::unexpected(std::move(*builder.error()));
        return std::unexpected(DocError{"expected value", static_cast<std::uint32_t>(text.size())});
    }
    return builder.take_root();
}

std::string json_position(std::string_view text, std::uint32_t offset) {
    const std::size_t end = std::min<std::size_t>(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format(" at line {} column {}", line, end - line_start);
}

std::string json_error_text(std::string_view text, const DocError& error) {
    if (error.offset == DocValue::kNoPosition) return error.message;
    return error.message + json_position(text, error.offset);
}

}  // namespace zadezozad::core
