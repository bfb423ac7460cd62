#pragma once

#include <string>
#include <string_view>

namespace zadezozad::indices::registry {

// What follows a refusal of `code` as no index: "; did you mean 'X'?" with the
// nearest built-in code, or nothing when none is near.
std::string unknown_code_hint(std::string_view code);

}  // namespace zadezozad::indices::registry
