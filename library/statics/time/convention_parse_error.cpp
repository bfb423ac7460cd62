#include "statics/time/convention_parse_error.hpp"

#include <fmt/format.h>

namespace zadezozad::time {

std::string ConventionParseError::display() const { return fmt::format("unknown convention code: {}", text); }

}  // namespace zadezozad::time
