/*
 * Turns index codes into typed index records for the template builders. Each function looks the
 * code up in the index registry, checks which kind of index came back and moves the wanted part
 * out of the result. An unknown code and a code of the wrong kind end in the same error.
 */
#include "statics/templates/template_indices.hpp"

#include <fmt/format.h>

#include "statics/indices/index_registry.hpp"

namespace zadezozad::templates::detail {

std::expected<indices::OvernightIndex, TemplateError> overnight_index(std::string_view code,
                                                                      std::string_view message) {
    auto index = indices::registry::lookup(code);
    if (index) {
        // get_if gives null for another kind, so a shadowed code falls through to the error below,
        // where std::get would throw.
        if (auto* overnight = std::get_if<indices::OvernightIndex>(&*index)) {
            return std::move(*overnight);
        }
    }
    // The format text is known only at run time, so fmt cannot check it when compiling; a
    // malformed one throws here.
    return std::unexpected(TemplateError{fmt::format(fmt::runtime(message), code)});
}

std::expected<indices::IborIndex, TemplateError> term_index(std::string_view code) {
    auto index = indices::registry::lookup(code);
    if (index) {
        if (auto* term = std::get_if<indices::IborIndex>(&*index)) return std::move(*term);
    }
    return std::unexpected(
        TemplateError{fmt::format("template references unknown term index code: {}", code)});
}

std::expected<RateIndexNames, TemplateError> rate_index(std::string_view code) {
    auto index = indices::registry::lookup(code);
    if (index) {
        if (auto* overnight = std::get_if<indices::OvernightIndex>(&*index)) {
            return RateIndexNames{std::move(overnight->name), std::move(overnight->currency)};
        }
        if (auto* term = std::get_if<indices::IborIndex>(&*index)) {
            return RateIndexNames{std::move(term->name), std::move(term->currency)};
        }
    }
    return std::unexpected(
        TemplateError{fmt::format("template references unknown rate index code: {}", code)});
}

}  // namespace zadezozad::templates::detail
