#pragma once

#include <expected>
#include <string_view>

#include "statics/indices/ibor_index.hpp"
#include "statics/indices/overnight_index.hpp"
#include "statics/templates/template_error.hpp"

// How template builders resolve their index codes. The built-in codes always
// name an index of the right kind, unless a user registration has shadowed
// one with another kind; that is reported, never fatal.
namespace zadezozad::templates::detail {

// `message` holds one "{}" for the code.
std::expected<indices::OvernightIndex, TemplateError> overnight_index(std::string_view code,
                                                                      std::string_view message);
std::expected<indices::IborIndex, TemplateError> term_index(std::string_view code);

// The name and currency of the overnight or term index a code names.
struct RateIndexNames {
    std::string name;
    std::string currency;
};
std::expected<RateIndexNames, TemplateError> rate_index(std::string_view code);

}  // namespace zadezozad::templates::detail
