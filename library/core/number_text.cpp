#include "core/number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace zadezozad::core {

namespace {

std::string non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0.0 ? "inf" : "-inf";
}

// The digits of a finite value in scientific form, and their decimal
// exponent: the shortest that round-trip, or `precision` digits after the
// point with the trailing zeros dropped.
struct ShortestDigits {
    std::array<char, 48> buffer{};
    std::size_t length = 0;
    int exponent = 0;

    std::string_view text() const { return {buffer.data(), length}; }  // "-1.5e+23"
};

ShortestDigits scientific_digits(double value, std::optional<int> precision = std::nullopt) {
    ShortestDigits out;
    char* const first = out.buffer.data();
    char* const last = first + out.buffer.size();
    const auto end = precision ? std::to_chars(first, last, value, std::chars_format::scientific, *precision).ptr
                               : std::to_chars(first, last, value, std::chars_format::scientific).ptr;
    std::string_view text(first, static_cast<std::size_t>(end - first));
    std::size_t e = text.find('e');
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), out.exponent);
    std::size_t mantissa = e;
    if (text.substr(0, e).find('.') != std::string_view::npos) {
        while (text[mantissa - 1] == '0') --mantissa;
        if (text[mantissa - 1] == '.') --mantissa;
    }
    std::string_view exponent = text.substr(e);
    std::copy(exponent.begin(), exponent.end(), first + mantissa);
    out.length = mantissa + exponent.size();
    return out;
}

// The digits written without an exponent, the decimal point placed by hand:
// fixed notation would print every binary digit of a large whole number
// (1e23 as 99999999999999991611392).
std::string placed(const ShortestDigits& scientific) {
    const std::string_view text = scientific.text();
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    const long point = scientific.exponent + 1L;  // digits before the decimal point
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

std::string plain_form(const ShortestDigits& scientific) {
    if (scientific.exponent < -7 || scientific.exponent >= 21) return std::string(scientific.text());
    return placed(scientific);
}

}  // namespace

std::string plain_decimal(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    return plain_form(scientific_digits(value));
}

std::string significant_decimal(double value, int digits) {
    if (!std::isfinite(value)) return non_finite(value);
    // Never more digits than the shortest text that reads back: a subnormal
    // value would otherwise spell out its binary expansion.
    const ShortestDigits shortest = scientific_digits(value);
    const std::string_view text = shortest.text();
    const std::size_t mantissa = text.find('e');
    const auto shown = static_cast<int>(std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(mantissa),
                                                      [](char c) { return c >= '0' && c <= '9'; }));
    if (shown <= digits) return plain_form(shortest);
    return plain_form(scientific_digits(value, std::clamp(digits, 1, 17) - 1));
}

std::string full_decimal(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    return placed(scientific_digits(value));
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
