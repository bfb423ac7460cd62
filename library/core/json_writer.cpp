#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>

namespace zadezozad::core {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

void append_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;  // start of the pending stretch that needs no escape
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!needs_escape(c)) continue;
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                const auto u = static_cast<unsigned char>(c);
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            }
        }
    }
    out.append(s, run, s.size() - run);
    out += '"';
}

}  // namespace

namespace {

// The shortest round-trip digits of a finite double and its decimal
// exponent: v = [-]d.ddd x 10^exponent.
struct Digits {
    bool negative;
    std::string digits;
    int exponent;
};

Digits shortest_digits(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    Digits d{false, {}, 0};
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), d.exponent);
    if (!mantissa.empty() && mantissa.front() == '-') {
        d.negative = true;
        mantissa.remove_prefix(1);
    }
    for (const char c : mantissa) {
        if (c != '.') d.digits += c;
    }
    return d;
}

// Plain notation; a whole number gets ".0" when `point_zero`.
void append_plain(std::string& out, const Digits& d, bool point_zero) {
    if (d.negative) out += '-';
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
        return;
    }
    const auto int_len = static_cast<std::size_t>(d.exponent) + 1;
    if (d.digits.size() <= int_len) {
        out += d.digits;
        out.append(int_len - d.digits.size(), '0');
        if (point_zero) out += ".0";
    } else {
        out.append(d.digits, 0, int_len);
        out += '.';
        out.append(d.digits, int_len);
    }
}

}  // namespace

void append_json_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    const Digits d = shortest_digits(v);
    if (d.exponent >= -5 && d.exponent <= 15) {
        append_plain(out, d, true);
        return;
    }
    if (d.negative) out += '-';
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    out += 'e';
    out += d.exponent < 0 ? '-' : '+';
    out += std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
}

void JsonWriter::element() {
    if (open_.empty() || open_.back().first) return;
    out_ += open_.back().second++ == 0 ? "\n" : ",\n";
    out_.append(open_.size() * 2, ' ');
}

void JsonWriter::open(char bracket) {
    element();
    out_ += bracket;
    open_.emplace_back(bracket == '{', 0);
}

void JsonWriter::close(char bracket) {
    const bool empty = open_.back().second == 0;
    open_.pop_back();
    if (!empty) {
        out_ += '\n';
        out_.append(open_.size() * 2, ' ');
    }
    out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
    out_ += open_.back().second++ == 0 ? "\n" : ",\n";
    out_.append(open_.size() * 2, ' ');
    append_string(out_, name);
    out_ += ": ";
}

void JsonWriter::string(std::string_view text) {
    element();
    append_string(out_, text);
}

void JsonWriter::number(double value) {
    element();
    append_json_number(out_, value);
}

void JsonWriter::integer(std::int64_t value) {
    element();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void JsonWriter::boolean(bool value) {
    element();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    element();
    out_ += "null";
}

std::string write_json(const DocValue& document) {
    JsonWriter writer;
    write_tree(document, writer);
    return writer.take();
}

}  // namespace zadezozad::core
