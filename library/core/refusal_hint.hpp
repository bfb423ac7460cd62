#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zadezozad::core::vocabulary {

// The hint that follows a refused code, after "; ": the accepted codes when
// there are few, the nearest one when there are many (a code the input holds
// whole with one character more, or short of its last character; else the one
// the input abbreviates; else the least edit distance; all on normal forms with
// "/" and "." also dropped), or nothing when no code is near.
std::string refusal_hint(std::string_view given, std::span<const std::string_view> accepted);

// The designed refusal text followed by "; " and the hint, when there is one.
std::string with_refusal_hint(std::string designed, std::string_view given,
                              std::span<const std::string_view> accepted);

}  // namespace zadezozad::core::vocabulary
