#include "market/market_context.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "core/copy_on_write.hpp"
#include "core/debug_quote.hpp"
#include "core/panic.hpp"
#include "curves/composed_discount_curve.hpp"
#include "curves/discount_ratio_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/translated_curve.hpp"
#include "market/security_prices.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::market {

namespace {

using curves::SharedCurve;
using Kind = PricingError::Kind;

// A composite whose parts start after its reference date cannot be read over
// the first days of any valuation: refused as a whole rather than failing
// (or worse) at whichever date a product happens to read first.
std::expected<SharedCurve, PricingError> readable(SharedCurve curve) {
    const Date earliest = curve->earliest_readable_date();
    if (earliest > curve->reference_date()) {
        return std::unexpected(PricingError::curve_query(
            curves::CurveError::before_readable(curve->reference_date(), earliest, curve->reference_date()).display()));
    }
    return curve;
}

template <class Map, class Key>
auto find_pinned(const Map& map, const Key& key) -> const typename Map::mapped_type* {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// The armed rule: the cached copy of the key, or a new copy made, registered
// on the tape and cached under the lock. The pinned object is never touched.
template <class Cache, class Key, class MakeArmed>
typename Cache::mapped_type armed(std::mutex& mutex, Cache& cache, const Key& key, MakeArmed make_armed) {
    std::lock_guard lock(mutex);
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    typename Cache::mapped_type copy = make_armed();
    cache.insert_or_assign(typename Cache::key_type(key), copy);
    // Every later trade of the pass reads the copy's inputs.
    hold_recorded();
    return copy;
}

// The armed copies of piecewise curves made last on this thread, each by the
// pinned curve it copies. A pinned curve never changes, and registering a
// copy's pillars reads only their values, so a copy no valuation holds any
// more (the slot's handle is its only one) is registered again in place
// rather than copied afresh. The weak handle tells a curve still alive at the
// address from a later one made there.
struct ArmedCopy {
    std::weak_ptr<const curves::YieldCurve> pinned;
    const curves::YieldCurve* address = nullptr;
    std::shared_ptr<curves::PiecewiseDiscountCurve> copy;
};

SharedCurve armed_piecewise(const SharedCurve& pinned, const curves::PiecewiseDiscountCurve& curve) {
    thread_local std::array<ArmedCopy, 8> copies;
    thread_local std::size_t next = 0;
    for (ArmedCopy& slot : copies) {
        if (slot.address != pinned.get() || !slot.copy) continue;
        if (slot.pinned.owner_before(pinned) || pinned.owner_before(slot.pinned) || slot.pinned.expired()) continue;
        if (!core::sole_holder(slot.copy)) continue;
        slot.copy->register_pillars_in_place();
        return slot.copy;
    }
    auto copy = std::make_shared<curves::PiecewiseDiscountCurve>(curve);
    copy->register_pillars_in_place();
    copies[next] = ArmedCopy{pinned, pinned.get(), copy};
    next = (next + 1) % copies.size();
    return copy;
}

SharedCurve armed_curve(const SharedCurve& pinned) {
    if (const auto* piecewise = dynamic_cast<const curves::PiecewiseDiscountCurve*>(pinned.get())) {
        return armed_piecewise(pinned, *piecewise);
    }
    curves::CurveBox copy = pinned->clone_box();
    copy->register_pillars_as_inputs();
    return SharedCurve(std::move(copy));
}

// The pinned discount curve of the key as a resolution hands it out: armed on
// an armed context.
// A curve anchored after the valuation date that reads back to it (an
// FX-implied curve at its pair's spot date) is handed out re-anchored there:
// every product takes a discount factor as today's value of a unit paid, and
// read at its own anchor the curve would value flows as of the spot date.
SharedCurve as_of_valuation(const MarketContext& ctx, SharedCurve curve) {
    if (curve->reference_date() <= ctx.valuation_date || curve->earliest_readable_date() > ctx.valuation_date) {
        return curve;
    }
    auto moved = curves::TranslatedCurve::create(std::make_unique<curves::SharedCurveHandle>(curve), ctx.valuation_date);
    if (!moved) return curve;
    return std::make_shared<const curves::TranslatedCurve>(std::move(*moved));
}

std::expected<SharedCurve, PricingError> pinned_discount(const MarketContext& ctx, const CollateralSpec& key,
                                                         const SharedCurve& pinned) {
    if (!ctx.overlay) return readable(as_of_valuation(ctx, pinned));
    return readable(
        as_of_valuation(ctx, armed(ctx.overlay->mutex, ctx.overlay->discount, key, [&] { return armed_curve(pinned); })));
}

// The composed curve cached under (outer, inner), inserted only when vacant
// so the first cached composition is the one every later resolution sees.
SharedCurve cached_composition(ArmedOverlay& overlay, CollateralMap<TextMap<SharedCurve>>& cache,
                               const CollateralSpec& outer, std::string_view inner, const SharedCurve& a,
                               const SharedCurve& b) {
    {
        std::lock_guard lock(overlay.mutex);
        if (const auto it = cache.find(outer); it != cache.end()) {
            if (const auto found = it->second.find(inner); found != it->second.end()) return found->second;
        }
    }
    auto composed = std::make_shared<const curves::ComposedDiscountCurve>(curves::ComposedDiscountCurve::from_shared(a, b));
    std::lock_guard lock(overlay.mutex);
    auto& map = cache[outer];
    const auto [it, inserted] = map.try_emplace(std::string(inner), std::move(composed));
    hold_recorded();
    return it->second;
}

}  // namespace

const curves::SharedDefaultCurve* CreditRegistry::get(std::string_view entity) const {
    return find_pinned(curves, entity);
}

std::optional<double> CreditRegistry::recovery(std::string_view entity) const {
    const double* found = find_pinned(recoveries, entity);
    return found ? std::optional<double>(*found) : std::nullopt;
}

const curves::BaseCorrelationCurve* CreditRegistry::base_correlation(std::string_view name) const {
    return find_pinned(base_correlations, name);
}

std::pair<std::string, std::string> normalize_fx_pair(std::string_view a, std::string_view b) {
    std::string upper_a = time::detail::ascii_upper(a);
    std::string upper_b = time::detail::ascii_upper(b);
    if (const indices::FxPairConvention* row = indices::fx_conventions::convention(a, b)) {
        if (upper_a == row->base.code()) return {std::move(upper_a), std::move(upper_b)};
        return {std::move(upper_b), std::move(upper_a)};
    }
    if (upper_b < upper_a) std::swap(upper_a, upper_b);
    return {std::move(upper_a), std::move(upper_b)};
}

MarketContext::MarketContext(Date valuation_date)
    : valuation_date(valuation_date),
      fixings(std::make_shared<FixingStore>()),
      exogenous(std::make_shared<TextMap<ActiveReal>>()),
      recipes(std::make_shared<const recipes::CurveRecipes>()),
      securities(std::make_shared<const bonds::Securities>()),
      counterparties(std::make_shared<const bonds::Counterparties>()),
      jacobians(std::make_shared<std::vector<curves::CalibrationJacobian>>()) {}

std::expected<SharedCurve, PricingError> MarketContext::resolve_discount(const CollateralSpec& key) const {
    const SharedCurve* pinned = find_pinned(discount, key);
    if (keys_read) keys_read->note(CurveKeysRead::key("discount", key.to_string()));
    if (!pinned) return triangulated_discount(key);
    return pinned_discount(*this, key, *pinned);
}

std::expected<SharedCurve, PricingError> MarketContext::triangulated_discount(const CollateralSpec& key) const {
    const auto missing = [&] { return std::unexpected(PricingError::missing_discount(key)); };
    if (key.is_cash() || !recipes) return missing();
    // Under the book that chose them, the entry's source keys still hold: a
    // book is replaced, never changed, so its hub choice is fixed.
    const TriangulatedCurveCache::SharedEntry cached = triangulated_cache_.find(key);
    const bool same_book = cached && cached->recipes == recipes;
    std::optional<std::array<CollateralSpec, 3>> derived_keys;
    if (!same_book) {
        // The book's explicit triangle wins; else, with the switch on, the one
        // hub whose triangle closes.
        std::optional<std::string> hub;
        if (auto recipe = recipes->resolve(key); recipe && recipe->triangulated) {
            hub = recipe->triangulated;
        } else if (recipes->auto_triangulate()) {
            auto hubs = recipes->closing_hubs(key);
            if (hubs.size() > 1) {
                return std::unexpected(PricingError::curve_query(
                    recipes::TriangulatedRecipeError{
                        recipes::TriangulatedRecipeError::AmbiguousHub{key, std::move(hubs)}}
                        .display()));
            }
            if (hubs.size() == 1) hub = std::move(hubs.front());
        }
        if (!hub) return missing();
        derived_keys = recipes::triangulated_sources(key, *hub);
    }
    const std::array<CollateralSpec, 3>& keys = same_book ? cached->source_keys : *derived_keys;
    // DF(cash(K)) DF(C-in-V) / DF(K-in-V), over pinned sources only.
    std::array<SharedCurve, 3> sources;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SharedCurve* pinned = find_pinned(discount, keys[i]);
        if (keys_read) keys_read->note(CurveKeysRead::key("discount", keys[i].to_string()));
        if (!pinned) return std::unexpected(PricingError::missing_discount(keys[i]));
        auto source = pinned_discount(*this, keys[i], *pinned);
        if (!source) return source;
        sources[i] = std::move(*source);
    }
    if (same_book && cached->sources == sources) return cached->curve;
    auto ratio = curves::DiscountRatioCurve::create(std::make_unique<curves::SharedCurveHandle>(sources[0]),
                                                    std::make_unique<curves::SharedCurveHandle>(sources[1]),
                                                    std::make_unique<curves::SharedCurveHandle>(sources[2]));
    if (!ratio) return std::unexpected(PricingError::curve_query(ratio.error().display()));
    SharedCurve curve = std::make_shared<const curves::DiscountRatioCurve>(std::move(*ratio));
    triangulated_cache_.store(key, std::make_shared<const TriangulatedCurveCache::Entry>(
                                       TriangulatedCurveCache::Entry{recipes, keys, sources, curve}));
    hold_recorded();
    return curve;
}

std::optional<SharedCurve> MarketContext::resolve_security_spread(std::string_view id) const {
    const SharedCurve* pinned = find_pinned(security_spreads, id);
    if (!pinned) return std::nullopt;
    if (!overlay) return *pinned;
    return armed(overlay->mutex, overlay->security_spread, id, [&] { return armed_curve(*pinned); });
}

std::expected<SharedCurve, PricingError> MarketContext::resolve_discount_for(const RiskFactors& factors) const {
    auto base = resolve_discount(factors.collateral);
    if (!base || !factors.security_id || !security_spreads.contains(*factors.security_id)) return base;
    auto spread = resolve_security_spread(*factors.security_id);
    if (!spread) panic("spread id checked present above");
    if (!overlay) {
        return readable(std::make_shared<const curves::ComposedDiscountCurve>(
            curves::ComposedDiscountCurve::from_shared(std::move(*base), std::move(*spread))));
    }
    return readable(
        cached_composition(*overlay, overlay->composed, factors.collateral, *factors.security_id, *base, *spread));
}

std::expected<std::optional<SharedCurve>, PricingError> MarketContext::resolve_projection_by_index(
    std::string_view index) const {
    // A single-curve valuation projects off the trade's discount curve: no
    // pinned projection is read, so none may be compared or replaced for it,
    // but the index's prints still are read.
    if (single_curve) {
        if (keys_read) keys_read->note(fixing_read_key(indices::registry::canonical_fixing_key(index)));
        return std::optional<SharedCurve>();
    }
    if (keys_read) keys_read->note(CurveKeysRead::key("projection", index));
    const SharedCurve* pinned = find_pinned(projection, index);
    if (!pinned) return std::unexpected(PricingError::keyed(Kind::MissingProjection, index));
    auto curve = readable(overlay ? armed(overlay->mutex, overlay->projection, index,
                                          [&] { return armed_curve(*pinned); })
                                  : *pinned);
    if (!curve) return std::unexpected(std::move(curve.error()));
    return std::optional<SharedCurve>(std::move(*curve));
}

std::expected<SharedCurve, PricingError> MarketContext::resolve_repo(std::string_view key) const {
    if (keys_read) keys_read->note(CurveKeysRead::key("repo", key));
    const RepoEntry* entry = find_pinned(repo, key);
    if (!entry) return std::unexpected(PricingError::keyed(Kind::MissingRepo, key));
    SharedCurve curve = overlay ? armed(overlay->mutex, overlay->repo, key, [&] { return armed_curve(entry->curve); })
                                : entry->curve;
    if (!entry->base) return readable(std::move(curve));
    auto base = resolve_discount(*entry->base);
    if (!base) return std::unexpected(std::move(base.error()));
    if (!overlay) {
        return readable(std::make_shared<const curves::ComposedDiscountCurve>(
            curves::ComposedDiscountCurve::from_shared(std::move(*base), std::move(curve))));
    }
    return readable(cached_composition(*overlay, overlay->repo_composed, *entry->base, key, *base, curve));
}

std::expected<std::pair<SharedCurve, int>, PricingError> MarketContext::resolve_repo_cascade(
    std::optional<std::string_view> primary, std::optional<std::string_view> secondary,
    std::string_view general_collateral_code) const {
    const auto tier = [&](std::string_view key, int number) {
        auto curve = resolve_repo(key);
        if (!curve) return std::expected<std::pair<SharedCurve, int>, PricingError>(std::unexpect, curve.error());
        return std::expected<std::pair<SharedCurve, int>, PricingError>(std::pair(std::move(*curve), number));
    };
    if (primary && repo.contains(*primary)) return tier(*primary, 0);
    if (secondary && repo.contains(*secondary)) return tier(*secondary, 1);
    const std::string general = fmt::format("GC:{}", general_collateral_code);
    if (repo.contains(general)) return tier(general, 2);
    return std::unexpected(
        PricingError::keyed(Kind::MissingRepo, primary ? *primary : secondary ? *secondary : std::string_view(general)));
}

std::expected<curves::SharedDefaultCurve, PricingError> MarketContext::resolve_credit_entity(
    std::string_view entity) const {
    if (keys_read) keys_read->note(CurveKeysRead::key("credit", entity));
    const curves::SharedDefaultCurve* pinned = credit.get(entity);
    if (!pinned) return std::unexpected(PricingError::keyed(Kind::MissingCredit, entity));
    if (!overlay) return *pinned;
    return armed(overlay->mutex, overlay->credit, entity, [&] {
        curves::OwnedDefaultCurve copy = (*pinned)->clone_box();
        copy->register_pillars_as_inputs();
        return curves::SharedDefaultCurve(std::move(copy));
    });
}

std::expected<std::optional<curves::SharedDefaultCurve>, PricingError> MarketContext::resolve_credit(
    std::optional<std::string_view> entity) const {
    if (!entity) return std::optional<curves::SharedDefaultCurve>();
    auto curve = resolve_credit_entity(*entity);
    if (!curve) return std::unexpected(std::move(curve.error()));
    return std::optional(std::move(*curve));
}

std::expected<std::optional<double>, PricingError> MarketContext::resolve_view_recovery(
    const RiskFactors& factors) const {
    if (!factors.credit_entity) return std::optional<double>();
    std::optional<double> recovery = credit.recovery(*factors.credit_entity);
    if (!recovery) recovery = credit.default_recovery;
    if (!recovery && factors.recovery_required) {
        return std::unexpected(PricingError::keyed(Kind::MissingRecovery, *factors.credit_entity));
    }
    return recovery;
}

std::expected<const curves::BaseCorrelationCurve*, PricingError> MarketContext::resolve_view_correlation(
    const RiskFactors& factors) const {
    if (!factors.credit_entity) return nullptr;
    const curves::BaseCorrelationCurve* curve = credit.base_correlation(*factors.credit_entity);
    if (!curve && factors.correlation_required) {
        return std::unexpected(PricingError::keyed(Kind::MissingCorrelation, *factors.credit_entity));
    }
    return curve;
}

std::expected<SharedInflationCurve, PricingError> MarketContext::resolve_inflation(std::string_view index) const {
    // Whatever reads the curve reads the index's published months off the
    // store before it, under the index's canonical key: an explain moves
    // those prints to the target's as it moves a rate index's. No roll prints
    // a price index, so the note changes no carry, theta or scenario roll.
    if (keys_read) keys_read->note(fixing_read_key(indices::registry::canonical_fixing_key(index)));
    const SharedInflationCurve* pinned = find_pinned(inflation, index);
    if (!pinned) return std::unexpected(PricingError::keyed(Kind::MissingInflation, index));
    if (!overlay) return *pinned;
    return armed(overlay->mutex, overlay->inflation, index, [&] {
        auto copy = std::make_shared<curves::PiecewiseInflationCurve>(**pinned);
        copy->register_nodes_as_inputs();
        return SharedInflationCurve(std::move(copy));
    });
}

FixingStore& MarketContext::fixings_mut() {
    return core::owned(fixings);
}

std::expected<void, FixingError> MarketContext::publish_fixing(std::string_view index, Date date, double value) {
    if (securities && is_security(*securities, index)) {
        return write_security_price(fixings_mut(), index, date, value, FixingProvenance::Published);
    }
    if (auto key = registered_fixing_key(index); !key) return std::unexpected(std::move(key.error()));
    return fixings_mut().write(index, date, value, FixingProvenance::Published);
}

std::expected<ResolvedInputs, PricingError> MarketContext::resolve_inputs(const RiskFactors& factors) const {
    ResolvedInputs resolved;
    auto discount_curve = resolve_discount_for(factors);
    if (!discount_curve) return std::unexpected(std::move(discount_curve.error()));
    resolved.discount = std::move(*discount_curve);
    if (factors.projection_index) {
        auto projected = resolve_projection_by_index(*factors.projection_index);
        if (!projected) return std::unexpected(std::move(projected.error()));
        resolved.projection = std::move(*projected);
    }
    if (factors.credit_entity) {
        auto survival = resolve_credit_entity(*factors.credit_entity);
        if (!survival) return std::unexpected(std::move(survival.error()));
        resolved.credit = std::move(*survival);
    }
    auto recovery = resolve_view_recovery(factors);
    if (!recovery) return std::unexpected(std::move(recovery.error()));
    resolved.recovery = *recovery;
    auto correlation = resolve_view_correlation(factors);
    if (!correlation) return std::unexpected(std::move(correlation.error()));
    resolved.base_correlation = *correlation;
    return resolved;
}

std::expected<void, PinError> MarketContext::set_exogenous(std::string_view label, double value) {
    if (!std::isfinite(value)) return std::unexpected(PinError::not_finite(label, value));
    core::owned(exogenous).insert_or_assign(std::string(label), ActiveReal(value));
    return {};
}

std::string MarketContext::debug() const {
    // Curves and surfaces print as the keys they are pinned under: their own
    // forms would bury the context's shape.
    const auto key_text = [](const auto& key) {
        using Key = std::decay_t<decltype(key)>;
        if constexpr (std::is_same_v<Key, CollateralSpec>) {
            return key.to_string();
        } else if constexpr (std::is_same_v<Key, FxPairKey>) {
            return fmt::format("{}/{}", key.first, key.second);
        } else {
            return core::debug_quote(key);
        }
    };
    const auto keys = [&](const auto& map) {
        std::string out = "{";
        bool first = true;
        for (const auto* entry : in_key_order(map)) {
            if (!first) out += ", ";
            first = false;
            out += key_text(entry->first);
        }
        return out + "}";
    };
    std::string hull_white_text = "{";
    for (const auto* entry : in_key_order(hull_white)) {
        if (hull_white_text.size() > 1) hull_white_text += ", ";
        hull_white_text += fmt::format("{}: {}", core::debug_quote(entry->first), entry->second.debug());
    }
    hull_white_text += "}";
    std::string jacobian_key_text = "[";
    for (const JacobianKey& key : jacobian_keys) {
        if (jacobian_key_text.size() > 1) jacobian_key_text += ", ";
        const auto* keyed = std::get_if<CollateralSpec>(&key.value);
        jacobian_key_text += keyed ? fmt::format("Keyed({})", keyed->to_string())
                                   : fmt::format("Anonymous({})", std::get<std::uint64_t>(key.value));
    }
    jacobian_key_text += "]";
    return fmt::format(
        "MarketContext {{ valuation_date: {}, fixings: {}, fx: {}, discount: {}, projection: {}, repo: {}, "
        "inflation: {}, swaption_vols: {}, bond_yield_vols: {}, fx_vols: {}, hull_white: {}, security_spreads: {}, "
        "exogenous: {}, credit: CreditRegistry {{ curves: {}, recoveries: {}, default_recovery: {}, "
        "base_correlations: {} }}, model: ModelAssignments, single_curve: {}, allow_projected_past_resets: {}, "
        "recipes: {}, jacobians: {} attached, jacobian_keys: {}, jacobian_anon_seq: {}, telescoping_by_key: {}, "
        "overlay: {} }}",
        valuation_date.to_string(), fixings->debug(), fx.debug(), keys(discount), keys(projection), keys(repo),
        keys(inflation), keys(swaption_vols), keys(bond_yield_vols), keys(fx_vols), hull_white_text,
        keys(security_spreads), keys(*exogenous), keys(credit.curves), keys(credit.recoveries),
        credit.default_recovery ? fmt::format("Some({})", *credit.default_recovery) : std::string("None"),
        keys(credit.base_correlations), single_curve, allow_projected_past_resets, recipes->debug(),
        jacobians->size(), jacobian_key_text, jacobian_anon_seq, keys(telescoping_by_key),
        overlay ? "Some(ArmedOverlay)" : "None");
}

void MarketContext::clear_jacobians() {
    jacobians = std::make_shared<std::vector<curves::CalibrationJacobian>>();
    jacobian_keys.clear();
}

}  // namespace zadezozad::market
