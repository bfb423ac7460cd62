#include "statics/time/business_day_convention.hpp"

namespace zadezozad::time {

std::expected<BusinessDayConventionTraits::Kind, ConventionParseError> BusinessDayConventionTraits::parse(
    std::string_view text) {
    if (const auto kind = detail::match_code<Kind>(text, kCodes)) return *kind;
    return std::unexpected(ConventionParseError{std::string(text)});
}

}  // namespace zadezozad::time
