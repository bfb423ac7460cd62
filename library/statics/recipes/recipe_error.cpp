#include "statics/recipes/recipe_error.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"

namespace zadezozad::recipes {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += core::debug_quote(texts[i]);
    }
    return out + "]";
}

}  // namespace

std::string TriangulatedRecipeError::display() const {
    return std::visit(
        Overloaded{
            [](const OwnKey& e) {
                return fmt::format(
                    "triangulated discounts are cross-collateral only, but {} is an own-currency key: an own curve is "
                    "bootstrapped from its own quotes",
                    e.key.to_string());
            },
            [](const DegenerateVia& e) {
                return fmt::format(
                    "triangulated recipe {} declares via={}, which degenerates the triangle: use the direct cross "
                    "routes (FX-swap / FixedFloatXccy) for a directly-quoted pair",
                    e.key.to_string(), core::debug_quote(e.via));
            },
            [](const MissingSource& e) {
                return fmt::format(
                    "triangulated recipe {} needs source key {}, which this book does not resolve: insert a recipe "
                    "for {} first",
                    e.key.to_string(), e.source.to_string(), e.source.to_string());
            },
            [](const ChainedSource& e) {
                return fmt::format(
                    "triangulated recipe {} references source {}, which is itself triangulated: chains are not "
                    "supported (one hop only) \u2014 point both at quote-calibrated keys",
                    e.key.to_string(), e.source.to_string());
            },
            [](const MixedPillars& e) {
                return fmt::format(
                    "triangulated recipe {} must carry no pillars, but declares a {} pillar: a triangulated discount "
                    "is derived, not bootstrapped",
                    e.key.to_string(), core::debug_quote(e.kind));
            },
            [](const AmbiguousHub& e) {
                return fmt::format(
                    "auto-triangulation for {} is ambiguous: hubs {} all close the triangle, and they are different "
                    "basis markets \u2014 disambiguate with an explicit triangulated_discount(via=...) entry for {}",
                    e.key.to_string(), quoted_list(e.hubs), e.key.to_string());
            },
        },
        value);
}

std::string TriangulatedRecipeError::debug() const {
    return std::visit(
        Overloaded{
            [](const OwnKey& e) { return fmt::format("OwnKey {{ key: {} }}", e.key.debug()); },
            [](const DegenerateVia& e) {
                return fmt::format("DegenerateVia {{ key: {}, via: {} }}", e.key.debug(), core::debug_quote(e.via));
            },
            [](const MissingSource& e) {
                return fmt::format("MissingSource {{ key: {}, source: {} }}", e.key.debug(), e.source.debug());
            },
            [](const ChainedSource& e) {
                return fmt::format("ChainedSource {{ key: {}, source: {} }}", e.key.debug(), e.source.debug());
            },
            [](const MixedPillars& e) {
                return fmt::format("MixedPillars {{ key: {}, kind: {} }}", e.key.debug(), core::debug_quote(e.kind));
            },
            [](const AmbiguousHub& e) {
                return fmt::format("AmbiguousHub {{ key: {}, hubs: {} }}", e.key.debug(), quoted_list(e.hubs));
            },
        },
        value);
}

std::string CrossRecipeError::display() const {
    return std::visit(
        Overloaded{
            [](const CrossRecipeStepError& e) {
                const std::string_view c = e.key.cashflow_ccy.view();
                return fmt::format(
                    "cross-collateral recipe {} must carry no step pillars, but declares a {} pillar: meeting/turn "
                    "steps shape the {}-own short end \u2014 only discounting varies by collateral. Move the step "
                    "pillars to the {}-own recipe.",
                    e.key.to_string(), core::debug_quote(e.kind), c, c);
            },
            [](const TriangulatedRecipeError& e) { return e.display(); },
            [](const CrossRecipeProjectionError& e) {
                return fmt::format(
                    "cross-collateral recipe {} must be projection-free, but declares projection index {}: an index "
                    "projects off its own-currency curves \u2014 only discounting varies by collateral. Move the "
                    "projection to the {}-own recipe.",
                    e.key.to_string(), core::debug_quote(e.index), e.key.cashflow_ccy.view());
            },
            [](const SharedIndexNameError& e) { return fmt::format("recipe {}: {}", e.key.to_string(), e.name.display()); },
            [](const DuplicateIndexError& e) {
                return fmt::format("recipe {}: projection entries {} and {} name one index ({}); keep one of them",
                                   e.key.to_string(), core::debug_quote(e.first), core::debug_quote(e.second),
                                   e.fixing_key);
            },
        },
        value);
}

std::string CrossRecipeError::debug() const {
    return std::visit(
        Overloaded{
            [](const CrossRecipeStepError& e) {
                return fmt::format("StepPillar(CrossRecipeStepError {{ key: {}, kind: {} }})", e.key.debug(),
                                   core::debug_quote(e.kind));
            },
            [](const TriangulatedRecipeError& e) { return fmt::format("Triangulated({})", e.debug()); },
            [](const CrossRecipeProjectionError& e) {
                return fmt::format("Projection(CrossRecipeProjectionError {{ key: {}, index: {} }})", e.key.debug(),
                                   core::debug_quote(e.index));
            },
            [](const SharedIndexNameError& e) {
                return fmt::format("SharedIndexName(SharedIndexNameError {{ key: {}, name: {}, codes: {} }})",
                                   e.key.debug(), core::debug_quote(e.name.name), quoted_list(e.name.codes));
            },
            [](const DuplicateIndexError& e) {
                return fmt::format("DuplicateIndex(DuplicateIndexError {{ key: {}, first: {}, second: {}, fixing_key: {} }})",
                                   e.key.debug(), core::debug_quote(e.first), core::debug_quote(e.second),
                                   core::debug_quote(e.fixing_key));
            },
        },
        value);
}

}  // namespace zadezozad::recipes
