#include "statics/recipes/curve_recipes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "statics/recipes/builtin_recipes.hpp"

namespace zadezozad::recipes {

namespace {

using Triangulated = TriangulatedRecipeError;

CrossRecipeError triangulated(Triangulated error) { return CrossRecipeError{std::move(error)}; }

bool is_step_kind(std::string_view kind) { return kind == "Turn" || kind == "MeetingOis"; }

template <class Map>
std::vector<typename Map::const_pointer> sorted_entries(const Map& map) {
    std::vector<typename Map::const_pointer> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->first < b->first; });
    return entries;
}

}  // namespace

std::array<CollateralSpec, 3> triangulated_sources(const CollateralSpec& key, std::string_view hub) {
    const std::string_view c = key.cashflow_ccy.view();
    const std::string_view k = key.collateral_ccy.view();
    return {CollateralSpec::cash(k), CollateralSpec::collateralized(c, hub), CollateralSpec::collateralized(k, hub)};
}

std::optional<CurveRecipe> CurveRecipes::resolve(const CollateralSpec& key) const {
    if (auto it = overlay_.find(key); it != overlay_.end()) return it->second;
    return recipe_for(key);
}

bool CurveRecipes::resolves_untriangulated(const CollateralSpec& key) const {
    const auto recipe = resolve(key);
    return recipe && !recipe->triangulated;
}

std::expected<std::vector<std::string>, indices::registry::SharedIndexName> CurveRecipes::projection_keys(
    const CollateralSpec& key) const {
    std::vector<std::string> keys;
    if (auto filed = overlay_.find(key); filed != overlay_.end()) {
        for (const auto& entry : filed->second.projection) keys.push_back(entry.first);
        return keys;
    }
    const auto recipe = recipe_for(key);
    if (!recipe) return keys;
    keys.reserve(recipe->projection.size());
    for (const auto& [index, source] : recipe->projection) {
        auto key_of = indices::registry::unambiguous_fixing_key(index);
        if (!key_of) return std::unexpected(std::move(key_of.error()));
        keys.push_back(std::move(*key_of));
    }
    return keys;
}

std::vector<indices::OvernightIndex> CurveRecipes::telescoped_overnight(const CollateralSpec& key) const {
    std::vector<indices::OvernightIndex> found;
    const auto recipe = resolve(key);
    const auto keys = projection_keys(key);
    if (!recipe || !keys || keys->size() != recipe->projection.size()) return found;
    auto fixing_key = keys->begin();
    for (const auto& [text, source] : recipe->projection) {
        const std::string& filed = *fixing_key++;
        if (!std::holds_alternative<TelescopingSource>(source)) continue;
        const auto index = indices::registry::index_of_key(filed);
        const auto* overnight = index ? std::get_if<indices::OvernightIndex>(&*index) : nullptr;
        if (overnight == nullptr) continue;
        if (std::ranges::none_of(found, [&](const auto& i) { return i.fixing_key == overnight->fixing_key; })) {
            found.push_back(*overnight);
        }
    }
    return found;
}

std::optional<CrossRecipeError> CurveRecipes::refusal(const CollateralSpec& key, const CurveRecipe& recipe,
                                                      std::vector<std::string>& keys) const {
    if (!key.is_cash()) {
        if (!recipe.projection.empty()) {
            return CrossRecipeError{CrossRecipeProjectionError{key, recipe.projection.begin()->first}};
        }
        for (const RecipePillar& pillar : recipe.discount) {
            if (is_step_kind(pillar.kind)) return CrossRecipeError{CrossRecipeStepError{key, pillar.kind}};
        }
    }
    // Projection entries meet curve keys through the canonical fixing key, so
    // a name that several indices carry cannot key one.
    std::vector<std::pair<std::string, const std::string*>> seen;  // fixing key, entry text
    for (const auto& [index, source] : recipe.projection) {
        auto key_of = indices::registry::unambiguous_fixing_key(index);
        if (!key_of) return CrossRecipeError{SharedIndexNameError{key, std::move(key_of.error())}};
        for (const auto& [fixing_key, text] : seen) {
            if (fixing_key == *key_of) return CrossRecipeError{DuplicateIndexError{key, *text, index, fixing_key}};
        }
        seen.emplace_back(std::move(*key_of), &index);
    }
    keys.clear();
    for (auto& [fixing_key, text] : seen) keys.push_back(std::move(fixing_key));
    if (!recipe.triangulated) return std::nullopt;

    const std::string& hub = *recipe.triangulated;
    if (key.is_cash()) return triangulated({Triangulated::OwnKey{key}});
    if (hub == key.cashflow_ccy.view() || hub == key.collateral_ccy.view()) {
        return triangulated({Triangulated::DegenerateVia{key, hub}});
    }
    if (!recipe.discount.empty()) return triangulated({Triangulated::MixedPillars{key, recipe.discount.front().kind}});
    for (const CollateralSpec& source : triangulated_sources(key, hub)) {
        const auto found = resolve(source);
        if (!found) return triangulated({Triangulated::MissingSource{key, source}});
        if (found->triangulated) return triangulated({Triangulated::ChainedSource{key, source}});
    }
    // The new recipe must not turn a source of an already filed triangle into
    // a triangulated key: that would build the chain the check above refuses.
    for (const auto* entry : sorted_entries(overlay_)) {
        const auto& [dependent, filed] = *entry;
        if (!filed.triangulated || dependent == key) continue;
        for (const CollateralSpec& source : triangulated_sources(dependent, *filed.triangulated)) {
            if (source == key) return triangulated({Triangulated::ChainedSource{dependent, key}});
        }
    }
    return std::nullopt;
}

std::expected<void, CrossRecipeError> CurveRecipes::insert(CollateralSpec key, CurveRecipe recipe) {
    std::vector<std::string> keys;
    if (auto error = refusal(key, recipe, keys)) return std::unexpected(std::move(*error));
    decltype(recipe.projection) filed;
    auto filed_key = keys.begin();
    for (auto& [text, source] : recipe.projection) filed.emplace(std::move(*filed_key++), std::move(source));
    recipe.projection = std::move(filed);
    overlay_.insert_or_assign(std::move(key), std::move(recipe));
    return {};
}

std::vector<CollateralSpec> CurveRecipes::effective_keys() const {
    std::vector<CollateralSpec> keys = collaterals();
    for (const auto& [key, recipe] : overlay_) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    std::stable_sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> CurveRecipes::currency_set() const {
    std::vector<std::string> codes;
    const auto collect = [&](std::string_view code) {
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.emplace_back(code);
    };
    for (const CollateralSpec& k : effective_keys()) {
        collect(k.cashflow_ccy.view());
        collect(k.collateral_ccy.view());
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

std::vector<std::pair<CollateralSpec, std::vector<std::string>>> CurveRecipes::derivable_keys() const {
    std::vector<std::pair<CollateralSpec, std::vector<std::string>>> rows;
    const std::vector<std::string> codes = currency_set();
    for (const std::string& cashflow : codes) {
        for (const std::string& collateral : codes) {
            if (cashflow == collateral) continue;
            const CollateralSpec key = CollateralSpec::collateralized(cashflow, collateral);
            if (resolve(key)) continue;
            auto hubs = closing_hubs(key);
            if (!hubs.empty()) rows.emplace_back(key, std::move(hubs));
        }
    }
    return rows;
}

std::vector<std::string> CurveRecipes::closing_hubs(const CollateralSpec& key) const {
    if (key.is_cash()) return {};
    std::vector<std::string> hubs;
    for (std::string& hub : currency_set()) {
        if (hub == key.cashflow_ccy.view() || hub == key.collateral_ccy.view()) continue;
        const auto sources = triangulated_sources(key, hub);
        if (std::all_of(sources.begin(), sources.end(),
                        [&](const CollateralSpec& s) { return resolves_untriangulated(s); })) {
            hubs.push_back(std::move(hub));
        }
    }
    return hubs;
}

std::string CurveRecipes::debug() const {
    std::string map = "{";
    bool first = true;
    for (const auto* entry : sorted_entries(overlay_)) {
        if (!first) map += ", ";
        first = false;
        map += fmt::format("{}: {}", entry->first.debug(), entry->second.debug());
    }
    map += "}";
    return fmt::format("CurveRecipes {{ overlay: {}, auto_triangulate: {} }}", map, auto_triangulate_);
}

}  // namespace zadezozad::recipes
