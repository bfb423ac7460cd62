#pragma once

#include <string>
#include <string_view>

namespace zadezozad::core {

// A whole message as an error shows it: up to 1,000 characters as it is, a
// longer one as its first 400 and last 100 characters joined with
// "… (N characters)", so that no input echoed in it floods a log.
std::string cut_long_message(std::string_view text);

}  // namespace zadezozad::core
