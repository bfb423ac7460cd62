#include "statics/time/compounding.hpp"

namespace zadezozad::time {

std::expected<CompoundingTraits::Kind, ConventionParseError> CompoundingTraits::parse(std::string_view text) {
    if (const auto kind = detail::match_code<Kind>(text, kCodes)) return *kind;
    return std::unexpected(ConventionParseError{std::string(text)});
}

}  // namespace zadezozad::time
