#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statics/indices/any_index.hpp"

namespace zadezozad::indices::registry {

// The index a registry code names ("USD-SOFR", any ASCII case): a user
// registration first, then the built-ins. Each call returns a fresh copy.
std::optional<AnyIndex> lookup(std::string_view code);

// The index whose own name is `name` ("SOFR", "EURIBOR", any ASCII case); user
// registrations first. Codes and entry names are not names.
std::optional<AnyIndex> lookup_by_name(std::string_view name);

// The key under which the fixings of the index meant by `name` (a code, a
// name or a fixing key) are stored; the input unchanged when no index is
// recognised.
std::string canonical_fixing_key(std::string_view name);

struct CodeRow {
    std::string_view kind;
    std::string_view name;
    std::string_view code;
};

// One row per built-in entry, in table order. User registrations are not listed.
std::vector<CodeRow> codes();

// True when the code, ASCII upper-cased, is a built-in code.
bool is_builtin_code(std::string_view code);

// Why a registration was refused.
struct RegistrationError {
    std::string text;
    std::string display() const { return text; }
};

// Adds a user index under `code` (case-insensitive). A built-in code or an
// already registered code is refused unless `replace` is set; a refused
// registration changes nothing.
std::expected<void, RegistrationError> register_index(std::string_view code, AnyIndex index,
                                                      bool replace);

}  // namespace zadezozad::indices::registry
