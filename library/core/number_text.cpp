#include "core/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace zadezozad::core {

namespace {

std::string non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0.0 ? "inf" : "-inf";
}

// The shortest round-trip digits of a finite value in scientific form, and
// their decimal exponent.
struct ShortestDigits {
    std::array<char, 32> buffer{};
    std::size_t length = 0;
    int exponent = 0;

    std::string_view text() const { return {buffer.data(), length}; }  // "-1.5e+23"
};

ShortestDigits shortest_digits(double value) {
    ShortestDigits out;
    const auto end =
        std::to_chars(out.buffer.data(), out.buffer.data() + out.buffer.size(), value, std::chars_format::scientific).ptr;
    out.length = static_cast<std::size_t>(end - out.buffer.data());
    const std::string_view text = out.text();
    const std::size_t e = text.find('e');
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), out.exponent);
    return out;
}

}  // namespace

std::string plain_decimal(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    const ShortestDigits shortest = shortest_digits(value);
    if (shortest.exponent < -7 || shortest.exponent >= 21) return std::string(shortest.text());
    return full_decimal(value);
}

std::string full_decimal(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    // The shortest round-trip digits, then the decimal point placed by hand:
    // fixed notation would print every binary digit of a large whole number
    // (1e23 as 99999999999999991611392).
    const ShortestDigits shortest = shortest_digits(value);
    const std::string_view text = shortest.text();
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    const long point = shortest.exponent + 1L;  // digits before the decimal point
    std::string out = negative ? "-" : "";
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<long>(digits.size())) {
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string exponent_decimal(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    // to_chars writes "3.2e-05" or "1e+00": drop the plus sign and the
    // exponent's leading zeros.
    const std::size_t e = text.find('e');
    std::string out(text.substr(0, e + 1));
    std::string_view exponent = text.substr(e + 1);
    if (exponent.front() == '+') {
        exponent.remove_prefix(1);
    } else if (exponent.front() == '-') {
        out += '-';
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
    return out;
}

}  // namespace zadezozad::core
