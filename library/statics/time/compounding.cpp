#include "statics/time/compounding.hpp"

#include "statics/time/ascii_case.hpp"

namespace zadezozad::time {

std::expected<CompoundingTraits::Kind, ConventionParseError> CompoundingTraits::parse(std::string_view text) {
    if (const auto kind = detail::match_code<Kind>(detail::ascii_lower(text), kCodes, detail::ascii_lower)) return *kind;
    return std::unexpected(ConventionParseError{std::string(text)});
}

}  // namespace zadezozad::time
