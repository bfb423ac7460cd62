#include "statics/time/business_day_convention.hpp"

#include "statics/time/ascii_case.hpp"

namespace zadezozad::time {

std::expected<BusinessDayConventionTraits::Kind, ConventionParseError> BusinessDayConventionTraits::parse(
    std::string_view text) {
    if (const auto kind = detail::match_code<Kind>(detail::ascii_upper(text), kCodes, detail::ascii_upper)) return *kind;
    return std::unexpected(ConventionParseError{std::string(text)});
}

}  // namespace zadezozad::time
