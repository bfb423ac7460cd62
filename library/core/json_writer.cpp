#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zadezozad::core {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void append_value(std::string& out, const DocValue& v, int level) {
    using Kind = DocValue::Kind;
    switch (v.kind) {
        case Kind::Null: out += "null"; return;
        case Kind::Bool: out += v.boolean ? "true" : "false"; return;
        case Kind::Int: out += std::to_string(v.integer); return;
        case Kind::UInt: out += std::to_string(v.uinteger); return;
        case Kind::BigInt: out += v.text; return;
        case Kind::Double: append_json_number(out, v.number); return;
        case Kind::String: append_string(out, v.text); return;
        case Kind::Array:
        case Kind::Set:
            if (v.items.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                out += i == 0 ? "\n" : ",\n";
                indent(out, level + 1);
                append_value(out, v.items[i], level + 1);
            }
            out += '\n';
            indent(out, level);
            out += ']';
            return;
        case Kind::Object:
            if (v.members.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            for (std::size_t i = 0; i < v.members.size(); ++i) {
                out += i == 0 ? "\n" : ",\n";
                indent(out, level + 1);
                append_string(out, v.members[i].first);
                out += ": ";
                append_value(out, v.members[i].second, level + 1);
            }
            out += '\n';
            indent(out, level);
            out += '}';
            return;
        case Kind::Bytes:
        case Kind::Foreign: out += "null"; return;
    }
}

}  // namespace

void append_json_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    const int exponent = std::stoi(std::string(sci.substr(e_pos + 1)));
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') digits += c;
    }
    if (negative) out += '-';
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len);
            }
        }
        return;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += std::to_string(exponent < 0 ? -exponent : exponent);
}

std::string write_json(const DocValue& document) {
    std::string out;
    out.reserve(128);
    append_value(out, document, 0);
    return out;
}

}  // namespace zadezozad::core
