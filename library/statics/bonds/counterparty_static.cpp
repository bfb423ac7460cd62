#include "statics/bonds/counterparty_static.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/indices/index_code_hint.hpp"

namespace zadezozad::bonds {

std::expected<templates::CsaSpec, StaticError> csa_from_code(std::string_view code) {
    auto index = indices::registry::lookup(code);
    if (!index) return std::unexpected(StaticError{fmt::format("unknown index code {}{}", core::debug_quote(code),
                                                                  indices::registry::unknown_code_hint(code))});
    auto* overnight = std::get_if<indices::OvernightIndex>(&*index);
    if (!overnight) {
        return std::unexpected(
            StaticError{fmt::format("index {} is not an overnight index", core::debug_quote(code))});
    }
    std::string currency = overnight->currency;
    return templates::CsaSpec{std::move(currency), std::move(*overnight)};
}

std::optional<std::string> csa_code(const templates::CsaSpec& csa) {
    for (const auto& row : indices::registry::codes()) {
        if (row.kind != "Overnight") continue;
        const auto index = indices::registry::lookup(row.code);
        if (!index) continue;
        const auto* overnight = std::get_if<indices::OvernightIndex>(&*index);
        if (overnight && overnight->name == csa.index.name && overnight->currency == csa.index.currency) {
            return std::string(row.code);
        }
    }
    return std::nullopt;
}

}  // namespace zadezozad::bonds
