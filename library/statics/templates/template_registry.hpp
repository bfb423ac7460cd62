#pragma once

#include <expected>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "statics/templates/any_template.hpp"
#include "statics/templates/template_error.hpp"

namespace zadezozad::templates::registry {

// The template a registry code names, freshly built; none for an unknown code.
// ASCII case is ignored and nothing else is normalised. The error is the rare
// case of a built-in row whose index code a user registration has shadowed
// with an index of another kind.
std::expected<std::optional<AnyTemplate>, TemplateError> lookup(std::string_view code);

// The code exactly as the registry lists it ("usd-sofr-meetingois" gives
// "USD-SOFR-MeetingOIS"); none for a code it does not hold.
std::optional<std::string_view> registered_code(std::string_view code);

struct CodeRow {
    std::string_view family;
    std::string_view name;
    std::string_view code;
    std::size_t alternative;  // the AnyTemplate alternative the code builds, known without building it
};

// One row per built-in template, tables in registry order, codes as stored.
std::vector<CodeRow> codes();

}  // namespace zadezozad::templates::registry
