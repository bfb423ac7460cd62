#include "calibration/context_calibration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

#include "calibration/money_market_helpers.hpp"
#include "curves/calibration_core/helper_order.hpp"
#include "curves/calibration_core/unusable_helper.hpp"
#include "market/past_resets_projected.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::calibration {

namespace {

std::optional<time::Currency> index_currency(std::string_view index) {
    const auto found = indices::registry::index_of_key(indices::registry::canonical_fixing_key(index));
    if (!found) return std::nullopt;
    const std::string* code = std::visit(
        [](const auto& each) -> const std::string* {
            if constexpr (requires { each.currency; }) {
                if constexpr (std::is_same_v<std::decay_t<decltype(each.currency)>, std::string>) return &each.currency;
            }
            return nullptr;
        },
        *found);
    if (code == nullptr) return std::nullopt;
    auto currency = time::Currency::from_str(*code);
    return currency ? std::optional<time::Currency>(*currency) : std::nullopt;
}

// The index a helper projects, by its fixing key, where it quotes one.
std::optional<std::string> helper_index(const curves::RateHelper& helper) {
    if (const auto* future = dynamic_cast<const FuturesRateHelper*>(&helper)) return future->index();
    if (const auto name = helper.index_name()) return std::string(*name);
    return std::nullopt;
}

bool is_overnight(std::string_view key) {
    const auto found = indices::registry::index_of_key(key);
    return found && std::holds_alternative<indices::OvernightIndex>(*found);
}

// Whether the context projects `key` off a curve pinned by hand: one that is
// not, now, a calibration's discount curve telescoped to. Read from the
// names that telescope now, not those a calibration once declared: a curve
// pinned by hand over a calibrated index is kept whatever came before it.
bool pinned_by_hand(const market::MarketContext& context, const std::string& key) {
    if (!context.projection.contains(key)) return false;
    for (const auto& [collateral, names] : context.telescoping_by_key) {
        if (std::ranges::find(names, key) != names.end()) return false;
    }
    return true;
}

}  // namespace

std::optional<time::Currency> helper_currency(const curves::RateHelper& helper) {
    if (const auto pair = helper.fx_pair()) return pair->first;
    if (const auto index = helper_index(helper)) return index_currency(*index);
    return std::nullopt;
}

namespace {

// The positions of `helpers` in the order a calibration reads them: a check
// walking them so meets the same helper first whatever the list's order.
// Two helpers differing in their weight alone are named alike.
std::vector<std::size_t> reading_order(std::span<const curves::SharedHelper> helpers) {
    const std::vector<double> unit(helpers.size(), 1.0);
    return curves::canonical_helper_order(helpers, unit);
}

ContextCalibrationError foreign_helper(const curves::RateHelper& helper, time::Currency own, time::Currency key) {
    return ContextCalibrationError{fmt::format(
        "{} is a {} instrument, but the calibration solves {}'s curves: its quote would pin a {} curve as the {} "
        "cash curve — calibrate {} helpers under \"{}\"",
        curves::quoted_instrument(helper), own.to_string(), key.to_string(), own.to_string(), key.to_string(), own.to_string(),
        own.to_string())};
}

ContextCalibrationError mixed_helpers(const curves::RateHelper& helper, time::Currency own,
                                      const curves::RateHelper& first, time::Currency solved) {
    return ContextCalibrationError{fmt::format(
        "{} is a {} instrument, but {} is a {} instrument: one calibration solves one currency's curves, pinned "
        "under keys of that currency alone — calibrate the {} and {} helpers apart",
        curves::quoted_instrument(helper), own.to_string(), curves::quoted_instrument(first), solved.to_string(), own.to_string(), solved.to_string())};
}

}  // namespace

std::expected<std::optional<time::Currency>, ContextCalibrationError> calibration_currency(
    std::span<const curves::SharedHelper> helpers, std::optional<time::Currency> key) {
    std::optional<time::Currency> solved = key;
    const curves::RateHelper* first = nullptr;  // the helper that named it, where no key did
    for (const std::size_t i : reading_order(helpers)) {
        const auto own = helper_currency(*helpers[i]);
        if (!own || *own == solved) continue;
        if (!solved) {
            solved = own;
            first = helpers[i].get();
            continue;
        }
        return std::unexpected(key ? foreign_helper(*helpers[i], *own, *key)
                                   : mixed_helpers(*helpers[i], *own, *first, *solved));
    }
    return solved;
}

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

// The indices the key's recipe places, by the keys they are filed under, and
// those of them it telescopes to the discount curve.
struct RecipeIndices {
    std::vector<std::string> placed;
    std::vector<std::string> telescoped;
};

RecipeIndices recipe_indices(const market::MarketContext& context, time::Currency currency) {
    RecipeIndices indices;
    const auto key = recipes::CollateralSpec::cash(currency.to_string());
    const auto recipe = context.recipes->resolve(key);
    if (!recipe) return indices;
    const auto topology = recipe->projection_topology();
    const auto keys = context.recipes->projection_keys(key);
    for (std::size_t i = 0; i < topology.size(); ++i) {
        const std::string name =
            keys && i < keys->size() ? (*keys)[i] : indices::registry::canonical_fixing_key(topology[i].index);
        indices.placed.push_back(name);
        if (!topology[i].own_forward) indices.telescoped.push_back(name);
    }
    return indices;
}

// The overnight indices projected off the solved discount curve: those the
// recipe telescopes, then those the discount helpers project that the recipe
// does not place, unless pinned by hand (those are listed apart).
struct SelfDiscounting {
    std::vector<std::string> names;
    std::vector<std::string> hand_pinned;
};

SelfDiscounting self_discounting_indices(const market::MarketContext& context, RecipeIndices recipe,
                                         std::span<const curves::SharedHelper> helpers) {
    SelfDiscounting out{std::move(recipe.telescoped), {}};
    for (const curves::SharedHelper& helper : helpers) {
        if (!helper->pillar_curve().is_discount()) continue;
        const auto index = helper_index(*helper);
        if (!index) continue;
        const std::string name = indices::registry::canonical_fixing_key(*index);
        if (listed(recipe.placed, name) || !is_overnight(name) || listed(out.names, name)) continue;
        if (pinned_by_hand(context, name)) {
            if (!listed(out.hand_pinned, name)) out.hand_pinned.push_back(name);
            continue;
        }
        out.names.push_back(name);
    }
    return out;
}

// A helper pinning the forward curve of an index the context projects off a
// curve pinned by hand would solve a curve the context does not use.
std::optional<ContextCalibrationError> forward_on_hand_pin(time::Currency currency,
                                                           std::span<const curves::SharedHelper> helpers,
                                                           const std::vector<std::string>& hand_pinned) {
    for (const std::size_t i : reading_order(helpers)) {
        const curves::CurveRole role = helpers[i]->pillar_curve();
        if (role.kind != curves::CurveRole::Kind::Forward) continue;
        const std::string name = indices::registry::canonical_fixing_key(role.name);
        if (!listed(hand_pinned, name)) continue;
        return ContextCalibrationError{fmt::format(
            "{} pins the curve of {}, which this context projects off a curve pinned by hand "
            "(pin_projection), not off the {} curve this calibration solves: the helper would solve a curve the "
            "context does not use — drop the helper, or pin {}'s projection by a calibration",
            curves::quoted_instrument(*helpers[i]), name, currency.to_string(), name)};
    }
    return std::nullopt;
}

// The helpers read the context's prints as its valuations do: where those
// project a missing past print, a helper in its period projects it off the
// curve solved here, which the context then projects it off.
std::shared_ptr<const market::FixingSource> context_fixings(const market::MarketContext& context) {
    return market::context_valuation_fixings(std::make_shared<const market::FixingStore>(*context.fixings),
                                             context.allow_projected_past_resets);
}

}  // namespace

std::expected<curves::CalibrationSystem, ContextCalibrationError> context_calibration_system(
    const market::MarketContext& context, time::Currency currency, std::span<const curves::SharedHelper> helpers,
    curves::Interpolation interpolation) {
    if (auto checked = calibration_currency(helpers, currency); !checked) return std::unexpected(checked.error());
    const SelfDiscounting self_discounting =
        self_discounting_indices(context, recipe_indices(context, currency), helpers);
    if (auto refusal = forward_on_hand_pin(currency, helpers, self_discounting.hand_pinned)) {
        return std::unexpected(std::move(*refusal));
    }
    curves::CalibrationSystem system =
        curves::CalibrationSystem(context.valuation_date, interpolation, curves::Extrapolation::Flat)
            .with_fixings(context_fixings(context));
    for (const std::string& name : self_discounting.names) system = std::move(system).with_self_discounting(name);
    for (const curves::SharedHelper& helper : helpers) system.add_weighted_helper(helper, 1.0);
    return system;
}

}  // namespace zadezozad::calibration
