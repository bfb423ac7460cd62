#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "statics/indices/overnight_index.hpp"
#include "statics/recipes/collateral_key.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/recipe_error.hpp"

namespace zadezozad::recipes {

// The three keys a triangulated C-in-K discount is derived from through hub V:
// cash(K), C-in-V and K-in-V, in that order.
std::array<CollateralSpec, 3> triangulated_sources(const CollateralSpec& key, std::string_view hub);

// A user's book of curve recipes laid over the built-in ones. Insertion
// refuses combinations that cannot be calibrated consistently; everything
// else only reads, so a built set is shared freely.
class CurveRecipes {
public:
    using Overlay = std::unordered_map<CollateralSpec, CurveRecipe, CollateralSpecHash>;

    CurveRecipes() = default;
    explicit CurveRecipes(bool auto_triangulate) : auto_triangulate_(auto_triangulate) {}

    // Validates and files the recipe; a refusal leaves the set unchanged.
    // Each projection entry is filed under the fixing key its text reads as
    // ("usd-sofr" and "sofr" as SOFR), and every reader of the filed recipe
    // (resolve, its documents, requests, calibrations) reads that key, never
    // the text again, so an index registered since cannot change which rate
    // an entry means.
    std::expected<void, CrossRecipeError> insert(CollateralSpec key, CurveRecipe recipe);

    // The user's recipe for the key (a copy), else the built-in one, else none.
    std::optional<CurveRecipe> resolve(const CollateralSpec& key) const;

    // The fixing key of each projection entry of the recipe `resolve` gives,
    // in the order of its projection topology: a user recipe's entries as
    // filed; a built-in recipe's read as the keys its entries are ("SOFR",
    // "EUR-EURIBOR-3M"). Empty when the key has no recipe.
    std::expected<std::vector<std::string>, indices::registry::SharedIndexName> projection_keys(
        const CollateralSpec& key) const;

    // The overnight indices the recipe `resolve` gives projects off its own
    // discount curve (its telescoping entries), each once, mapped back from
    // the keys its entries are filed under; empty when the key has no recipe
    // or an entry's text is a name several indices share.
    std::vector<indices::OvernightIndex> telescoped_overnight(const CollateralSpec& key) const;

    // Every key the set resolves, each once, sorted.
    std::vector<CollateralSpec> effective_keys() const;

    // Hub currencies through which the key could be triangulated, sorted;
    // empty for an own key.
    std::vector<std::string> closing_hubs(const CollateralSpec& key) const;

    // Every cross key between currencies of the book that resolves nowhere but
    // whose triangle closes, with its hubs; ordered by cashflow code, then
    // collateral code. One hub is derivable automatically, several are not.
    std::vector<std::pair<CollateralSpec, std::vector<std::string>>> derivable_keys() const;

    const Overlay& overlay() const { return overlay_; }
    bool auto_triangulate() const { return auto_triangulate_; }
    void set_auto_triangulate(bool on) { auto_triangulate_ = on; }

    std::string debug() const;

private:
    // Why the recipe cannot be filed under the key, else none with the fixing
    // key of each projection entry, in the recipe's order, in `keys`.
    std::optional<CrossRecipeError> refusal(const CollateralSpec& key, const CurveRecipe& recipe,
                                            std::vector<std::string>& keys) const;
    bool resolves_untriangulated(const CollateralSpec& key) const;
    std::vector<std::string> currency_set() const;

    Overlay overlay_;
    bool auto_triangulate_ = false;
};

}  // namespace zadezozad::recipes
