#pragma once

#include <string>
#include <string_view>

namespace zadezozad::templates::registry {

// "unknown template code: CODE", followed by the nearest registry code when
// one is near ("; did you mean 'USD-SOFR-OIS'?").
std::string unknown_code_message(std::string_view code);

}  // namespace zadezozad::templates::registry
