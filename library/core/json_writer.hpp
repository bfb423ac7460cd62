#pragma once

#include <string>

#include "core/doc_value.hpp"
#include "core/doc_writer.hpp"
#include "core/number_text.hpp"

namespace zadezozad::core {

// The documents' JSON text: two spaces of indent per level, one member per
// line, "key": value, empty containers as {} and [], no final line break.
// Strings escape only the quote, the backslash and control characters; other
// text, non-ASCII and the solidus included, is written as UTF-8. Doubles use
// json_number; a non-finite one is written as null.
class JsonWriter final : public DocWriter {
public:
    JsonWriter() { out_.reserve(128); }

    void begin_object() override { open('{'); }
    void end_object() override { close('}'); }
    void begin_array() override { open('['); }
    void end_array() override { close(']'); }
    void key(std::string_view name) override;
    void string(std::string_view text) override;
    void number(double value) override;
    void integer(std::int64_t value) override;
    void boolean(bool value) override;
    void null() override;

    std::string take() { return std::move(out_); }

private:
    void open(char bracket);
    void close(char bracket);
    // Before a value: the line break and indent of an array element (object
    // members get theirs with the key).
    void element();

    std::string out_;
    // Per open container: whether it is an object, and how many members so far.
    std::vector<std::pair<bool, std::size_t>> open_;
};

std::string write_json(const DocValue& document);

// The JSON text of whatever `write(writer)` emits.
template <class F>
std::string to_json(F&& write) {
    JsonWriter writer;
    write(writer);
    return writer.take();
}

// The shortest digits that read back to `v`: plain notation with at least one
// decimal when the decimal exponent lies in -5..15 ("100.0", "0.00001"),
// otherwise d[.ddd]e±x ("1e+16", "2.5e-6"); "-0.0" keeps its sign.
void append_json_number(std::string& out, double v);


}  // namespace zadezozad::core
