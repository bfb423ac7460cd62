#include "statics/recipes/pillar_family.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "statics/templates/template_registry.hpp"
#include "statics/templates/template_code_hint.hpp"

namespace zadezozad::recipes {

namespace {

// Empty for the kinds that make no curve pillars.
std::string_view family_of(const templates::AnyTemplate& t) {
    using namespace templates;
    return std::visit(
        [](const auto& value) -> std::string_view {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, OisTemplate>) return "OIS";
            if constexpr (std::is_same_v<T, MeetingOisTemplate>) return "MeetingOis";
            if constexpr (std::is_same_v<T, SwapTemplate>) return "IRS";
            if constexpr (std::is_same_v<T, XccySwapTemplate>) return "Xccy";
            if constexpr (std::is_same_v<T, FxSwapTemplate>) return "FxSwap";
            if constexpr (std::is_same_v<T, DepositTemplate>) return "MoneyMarket";
            if constexpr (std::is_same_v<T, FutureTemplate>) return "RateFuture";
            if constexpr (std::is_same_v<T, FraTemplate>) return "FRA";
            if constexpr (std::is_same_v<T, TenorBasisTemplate>) return "TenorBasis";
            return {};
        },
        t);
}

}  // namespace

std::expected<std::string_view, PillarFamilyError> inferred_family(std::string_view template_code) {
    auto found = templates::registry::lookup(template_code);
    if (!found) return std::unexpected(PillarFamilyError{found.error().display()});
    if (!*found) return std::unexpected(PillarFamilyError{templates::registry::unknown_code_message(template_code)});
    const std::string_view family = family_of(**found);
    if (family.empty()) {
        return std::unexpected(PillarFamilyError{fmt::format(
            "template {} is not a curve-pillar family (its group has no tagged-quote kind)", template_code)});
    }
    return family;
}

}  // namespace zadezozad::recipes
