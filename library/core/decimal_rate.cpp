#include "core/decimal_rate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/number_text.hpp"

namespace zadezozad::core {

std::optional<std::string> percent_rate_refusal(std::string_view input, double rate) {
    if (!std::isfinite(rate)) return fmt::format("{} {} is not finite", input, plain_decimal(rate));
    if (std::abs(rate) < 1.0) return std::nullopt;
    return fmt::format("{} {}: {}", input, plain_decimal(rate), decimal_rate_rule(rate));
}

std::string decimal_rate_rule(double rate) {
    return fmt::format("rates are decimals ({} is {}%)", percent_as_decimal(rate), plain_decimal(rate));
}

std::string percent_as_decimal(double percent) {
    const std::string typed = fmt::format("{}", percent);
    int digits = 0;
    bool leading = true;
    for (const char c : std::string_view(typed).substr(0, typed.find('e'))) {
        if (c < '0' || c > '9' || (leading && c == '0')) continue;
        leading = false;
        ++digits;
    }
    const std::string rounded = fmt::format("{:.{}e}", percent / 100.0, std::clamp(digits, 1, 17) - 1);
    return plain_decimal(std::strtod(rounded.c_str(), nullptr));
}

}  // namespace zadezozad::core
