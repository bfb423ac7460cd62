#include "statics/bonds/ex_div_day_type.hpp"

#include "statics/time/ascii_case.hpp"

namespace zadezozad::bonds {

std::expected<ExDivDayTypeTraits::Kind, std::string> ExDivDayTypeTraits::parse(std::string_view text) {
    const std::string lower = time::detail::ascii_lower(text);
    if (const auto kind = time::detail::match_code<Kind>(lower, kCodes, time::detail::ascii_lower)) return *kind;
    return std::unexpected(std::string(text));
}

}  // namespace zadezozad::bonds
