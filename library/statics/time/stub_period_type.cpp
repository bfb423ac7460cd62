#include "statics/time/stub_period_type.hpp"

namespace zadezozad::time {

std::expected<StubPeriodTypeTraits::Kind, ConventionParseError> StubPeriodTypeTraits::parse(std::string_view text) {
    if (const auto kind = detail::match_code<Kind>(text, kCodes)) return *kind;
    return std::unexpected(ConventionParseError{std::string(text)});
}

}  // namespace zadezozad::time
