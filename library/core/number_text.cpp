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

}  // namespace

std::string plain_decimal(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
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
