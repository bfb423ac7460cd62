#include "statics/bonds/ex_div_day_type.hpp"

namespace zadezozad::bonds {

std::expected<ExDivDayTypeTraits::Kind, std::string> ExDivDayTypeTraits::parse(std::string_view text) {
    if (const auto kind = time::detail::match_code<Kind>(text, kCodes)) return *kind;
    return std::unexpected(std::string(text));
}

}  // namespace zadezozad::bonds
