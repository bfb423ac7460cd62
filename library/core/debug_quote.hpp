#pragma once

#include <string>
#include <string_view>

namespace zadezozad::core {

// The quoted form in which messages name a text the user supplied: double
// quotes around it, a backslash before an inner quote or backslash, \t \r \n
// \0 escapes, and \u{..} (lower-case hex) for other control characters.
std::string debug_quote(std::string_view text);

// The text with control characters (C0, DEL and C1) written as the quoted form
// writes them and everything else kept, so that a message echoing user text
// can neither be cut short by a NUL nor broken across lines.
std::string escape_controls(std::string_view text);

}  // namespace zadezozad::core
