#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/copy_on_write.hpp"
#include "curves/curve_origin.hpp"
#include "curves/step_forward_curve.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "market/market_context.hpp"

namespace zadezozad::market {

namespace {

using curves::SharedCurve;

// The slot pinned as discount curve: the first discount slot, else the only
// slot of a single self-discounting calibration.
const curves::CurveSlot* discount_slot(const curves::CalibratedCurves& bundle) {
    for (const curves::CurveSlot& slot : bundle.slots) {
        if (slot.role.is_discount()) return &slot;
    }
    return bundle.slots.size() == 1 ? &bundle.slots.front() : nullptr;
}

// The bundle's forward curve of the index a recipe entry (its text and the
// canonical key it resolved to) names: a forward slot whose label is that
// text or key or means the same index, else the discount curve when the
// bundle declares that index self-discounting.
const curves::PiecewiseDiscountCurve* forward_of(const curves::CalibratedCurves& bundle, const std::string& text,
                                                 const std::string& key,
                                                 const curves::PiecewiseDiscountCurve& discount) {
    const auto names = [&](const std::string& label) {
        return label == text || label == key || indices::registry::canonical_fixing_key(label) == key;
    };
    for (const curves::CurveSlot& slot : bundle.slots) {
        if (!slot.role.is_discount() && names(slot.label)) return &slot.curve;
    }
    for (const std::string& name : bundle.telescoping) {
        if (names(name)) return &discount;
    }
    return nullptr;
}

// The bundle's projection curves whose index none of `placed` (canonical keys)
// names, each under its canonical key: a forward slot's curve, or none for an
// index the bundle declares self-discounting. A name the recipe already placed
// (its text there, or the key it resolved to) is that entry's index and is not
// looked up again: the calibration wrote its keys from the same recipe, and a
// name registered since for another index must not make them ambiguous. A
// label that is exactly a fixing key is that key; any other shared name the
// recipe does not place is refused.
std::expected<std::vector<std::pair<std::string, const curves::PiecewiseDiscountCurve*>>, PinError>
unplaced_projections(const curves::CalibratedCurves& bundle, const curves::CurveSlot& discount,
                     const std::vector<recipes::ProjectionTopologyEntry>& topology,
                     const std::vector<std::string>& placed) {
    std::vector<std::pair<std::string, const curves::PiecewiseDiscountCurve*>> out;
    const auto add = [&](const std::string& label,
                         const curves::PiecewiseDiscountCurve* curve) -> std::expected<void, PinError> {
        const auto names = [&](const std::string& k) { return k == label; };
        if (std::ranges::any_of(placed, names) ||
            std::ranges::any_of(topology, [&](const auto& entry) { return names(entry.index); })) {
            return {};
        }
        auto key = indices::registry::written_fixing_key(label);
        if (!key) return std::unexpected(PinError::shared_name(std::move(key.error())));
        const auto taken = [&](const std::string& k) { return k == *key; };
        if (std::ranges::any_of(placed, taken) || std::ranges::any_of(out, [&](const auto& e) { return taken(e.first); })) {
            return {};
        }
        out.emplace_back(std::move(*key), curve);
        return {};
    };
    for (const curves::CurveSlot& slot : bundle.slots) {
        if (slot.role.is_discount()) continue;
        const auto* curve = &slot == &discount ? nullptr : &slot.curve;
        if (auto ok = add(slot.label, curve); !ok) return std::unexpected(std::move(ok.error()));
    }
    for (const std::string& name : bundle.telescoping) {
        if (auto ok = add(name, nullptr); !ok) return std::unexpected(std::move(ok.error()));
    }
    return out;
}

// Whether `curve` is the curve `pinned`: that object, or the same
// calibration's curve unmoved (a copy of it, as a caller hands back the
// bundle's curve). Equal values make no curve the calibration's.
bool is_same_curve(const curves::YieldCurve& pinned, const curves::YieldCurve& curve) {
    if (&pinned == &curve) return true;
    const curves::CurveOrigin origin = curves::origin_of(pinned);
    return origin != curves::kNoOrigin && origin == curves::origin_of(curve);
}

// Points every role that holds a copy of `handle`'s calibration curve,
// unmoved, at `handle` itself: a copy pinned before the calibration (a plain
// copy where the calibration pins a step curve) becomes the one curve a
// shock, a roll and the explain move in every role.
void hold_as(MarketContext& ctx, const SharedCurve& handle) {
    const curves::CurveOrigin origin = curves::origin_of(*handle);
    if (origin == curves::kNoOrigin) return;
    // The copies are held until every role has moved, so no freed copy's
    // address is taken for another.
    std::vector<SharedCurve> replaced;
    const auto repoint = [&](auto& map, auto is_copy) {
        std::vector<typename std::decay_t<decltype(map)>::key_type> keys;
        for (const auto& [key, held] : std::as_const(map)) {
            if (held != handle && is_copy(held)) keys.push_back(key);
        }
        for (auto& key : keys) {
            auto found = map.find(key);
            replaced.push_back(std::exchange(found->second, handle));
        }
    };
    const auto same_origin = [&](const SharedCurve& held) { return curves::origin_of(*held) == origin; };
    repoint(ctx.discount, same_origin);
    repoint(ctx.projection, same_origin);
    // A calibration whose curve was one of those copies now pins this one.
    repoint(ctx.calibration_discount, [&](const SharedCurve& held) {
        return std::ranges::find(replaced, held) != replaced.end();
    });
}

// Whether a role of `ctx` holds `curve` itself.
bool held_in_a_role(const MarketContext& ctx, const curves::YieldCurve* curve) {
    const auto is = [&](const auto& entry) { return entry.second.get() == curve; };
    return std::ranges::any_of(std::as_const(ctx.discount), is) ||
           std::ranges::any_of(std::as_const(ctx.projection), is);
}

// `curve` as a curve of its own: a copy where a role holds that very object
// already, so nothing moves the two together.
SharedCurve own_curve(const MarketContext& ctx, SharedCurve curve) {
    if (!held_in_a_role(ctx, curve.get())) return curve;
    return SharedCurve(curve->clone_box());
}

// What a key held of its calibration before a pin over it: the calibration's
// curve, in the state the context's shocks and rolls carried it, where the
// key still held that.
struct CalibrationHeld {
    SharedCurve curve;
    curves::CurveOrigin origin;
};

std::optional<CalibrationHeld> calibration_held(const MarketContext& ctx, const CollateralSpec& key) {
    const auto held = std::as_const(ctx.discount).find(key);
    const auto own = std::as_const(ctx.calibration_discount).find(key);
    const auto origin = std::as_const(ctx.calibration_origin).find(key);
    if (held == ctx.discount.end() || own == ctx.calibration_discount.end() ||
        origin == ctx.calibration_origin.end() || held->second != own->second) {
        return std::nullopt;
    }
    return CalibrationHeld{held->second, origin->second};
}

// Gives every role but the first (discount keys, then indices, each in key
// order) holding `curve` a copy of its own.
void part_roles(MarketContext& ctx, const SharedCurve& curve) {
    bool kept = false;
    const auto part = [&](auto& map) {
        std::vector<typename std::decay_t<decltype(map)>::key_type> keys;
        for (const auto* entry : in_key_order(map)) {
            if (entry->second != curve) continue;
            if (kept) keys.push_back(entry->first);
            kept = true;
        }
        for (const auto& key : keys) map.find(key)->second = SharedCurve(curve->clone_box());
    };
    part(ctx.discount);
    part(ctx.projection);
}

// The first role's copy of a calibration's curve, unmoved: discount keys,
// then indices, each in key order.
SharedCurve first_copy(const MarketContext& ctx, curves::CurveOrigin origin) {
    for (const auto* entry : in_key_order(ctx.discount)) {
        if (curves::origin_of(*entry->second) == origin) return entry->second;
    }
    for (const auto* entry : in_key_order(ctx.projection)) {
        if (curves::origin_of(*entry->second) == origin) return entry->second;
    }
    return nullptr;
}

// Whether a key of the context holds the calibration that solved `origin` pinned.
bool pinned_anywhere(const MarketContext& ctx, curves::CurveOrigin origin) {
    return std::ranges::any_of(std::as_const(ctx.calibration_origin),
                               [&](const auto& entry) { return entry.second == origin; });
}

// After a pin over a key that held `left`, its calibration's curve: which
// roles are one curve follows what the context now holds, never the order
// of pins. While another key of that calibration holds `left`, the roles
// holding it stay that one curve. Where none does, `left` is a state of the
// calibration's curve no key holds, and each role holding it is a curve of
// its own, as a copy pinned in that state would be.
void let_go(MarketContext& ctx, const CalibrationHeld& left) {
    // Read through const views only: a non-const end() takes a table of the
    // map's own while a copy shares it, and an iterator of the shared table
    // never compares equal to it.
    const MarketContext& held_now = ctx;
    for (const auto& [key, origin] : held_now.calibration_origin) {
        if (origin != left.origin) continue;
        const auto held = held_now.discount.find(key);
        const auto own = held_now.calibration_discount.find(key);
        if (held != held_now.discount.end() && own != held_now.calibration_discount.end() &&
            held->second == left.curve && own->second == left.curve) {
            return;
        }
    }
    part_roles(ctx, left.curve);
}

// Where the Jacobian attached under `key` sits in the context's list, if one is.
std::optional<std::size_t> keyed_slot(const std::vector<JacobianKey>& keys, const CollateralSpec& key) {
    const auto keyed = std::ranges::find(keys, JacobianKey{key});
    if (keyed == keys.end()) return std::nullopt;
    return static_cast<std::size_t>(keyed - keys.begin());
}

std::unexpected<FxImpliedError> implied_error(FxImpliedError::Kind kind, std::string text,
                                              CollateralSpec key = {}) {
    return std::unexpected(FxImpliedError{kind, std::move(key), std::move(text)});
}

}  // namespace

PinError PinError::no_discount_slot() {
    PinError error;
    error.kind = Kind::NoDiscountSlot;
    return error;
}

PinError PinError::shared_name(indices::registry::SharedIndexName name) {
    PinError error;
    error.kind = Kind::SharedIndexName;
    error.name = std::move(name);
    return error;
}

PinError PinError::not_finite(std::string_view label, double value) {
    PinError error;
    error.kind = Kind::NotFinite;
    error.label = std::string(label);
    error.value = value;
    return error;
}

PinError PinError::reference_date(Date curve_date, Date valuation_date) {
    PinError error;
    error.kind = Kind::ReferenceDate;
    error.curve_date = curve_date;
    error.valuation_date = valuation_date;
    return error;
}

PinError PinError::jacobian_mismatch(std::string text) {
    PinError error;
    error.kind = Kind::JacobianMismatch;
    error.label = std::move(text);
    return error;
}

PinError PinError::discount_held_fixed(const CollateralSpec& key) {
    PinError error;
    error.kind = Kind::DiscountHeldFixed;
    error.label = key.to_string();
    return error;
}

PinError PinError::key_currency(const CollateralSpec& key, const time::Currency& bundle) {
    PinError error;
    error.kind = Kind::KeyCurrency;
    error.label = key.to_string();
    error.currency = bundle.to_string();
    return error;
}

std::string PinError::display() const {
    if (kind == Kind::SharedIndexName) return name.display();
    if (kind == Kind::NotFinite) return fmt::format("{} must be finite, got {}", label, value);
    if (kind == Kind::ReferenceDate) {
        return fmt::format("cannot pin a curve with reference date {} into a context valued at {}: build the curve "
                           "at the valuation date, or roll the context",
                           curve_date.to_string(), valuation_date.to_string());
    }
    if (kind == Kind::JacobianMismatch) return label;
    if (kind == Kind::DiscountHeldFixed) {
        return fmt::format("the bundle's discount curve was held fixed in its calibration, so pinning the bundle "
                           "under {} would leave the fixed curve's pillars without par rows; pin each forward curve "
                           "with pin_projection and attach the bundle's Jacobian, if any, with attach_jacobian",
                           label);
    }
    if (kind == Kind::KeyCurrency) {
        return fmt::format("the bundle was calibrated for {} cash flows and cannot be pinned under the key {}, whose "
                           "cash flows are another currency's: pin it under a key of {} cash flows",
                           currency, label, currency);
    }
    return "calibrated bundle has neither a discount slot nor a single self-discounting slot";
}

std::string FxImpliedError::display() const {
    if (kind == Kind::NoFundingCurve) return fmt::format("no funding curve pinned for collateral {}", collateral.to_string());
    return text;
}

std::expected<models::HullWhite1F, PricingError> MarketContext::resolve_hull_white(std::string_view currency) const {
    const auto it = hull_white.find(currency);
    if (it == hull_white.end()) return std::unexpected(PricingError::keyed(PricingError::Kind::MissingHullWhite, currency));
    return it->second;
}

namespace {

std::expected<SharedSwaptionVols, PricingError> resolve_vols(const TextMap<SharedSwaptionVols>& pinned,
                                                             ArmedOverlay* overlay,
                                                             TextMap<SharedSwaptionVols> ArmedOverlay::*cache,
                                                             std::string_view currency, PricingError::Kind missing) {
    const auto it = pinned.find(currency);
    if (it == pinned.end()) return std::unexpected(PricingError::keyed(missing, currency));
    if (!overlay) return it->second;
    std::lock_guard lock(overlay->mutex);
    auto& map = overlay->*cache;
    if (const auto found = map.find(currency); found != map.end()) return found->second;
    auto copy = std::make_shared<const SwaptionVolSurface>(it->second->with_nodes_registered(active_tape()));
    map.insert_or_assign(std::string(currency), copy);
    return copy;
}

}  // namespace

std::expected<SharedSwaptionVols, PricingError> MarketContext::resolve_swaption_vols(std::string_view currency) const {
    return resolve_vols(swaption_vols, overlay.get(), &ArmedOverlay::swaption_vols, currency,
                        PricingError::Kind::MissingSwaptionVols);
}

std::expected<SharedSwaptionVols, PricingError> MarketContext::resolve_bond_yield_vols(std::string_view currency) const {
    return resolve_vols(bond_yield_vols, overlay.get(), &ArmedOverlay::bond_yield_vols, currency,
                        PricingError::Kind::MissingBondYieldVols);
}

std::expected<AnyFxVolSurface, PricingError> MarketContext::resolve_fx_vols(const time::Currency& base,
                                                                           const time::Currency& quote) const {
    FxPairKey key = normalize_fx_pair(base.code(), quote.code());
    if (keys_read) keys_read->note(CurveKeysRead::fx_vol_key(key.first, key.second));
    const auto it = fx_vols.find(key);
    if (it == fx_vols.end()) {
        return std::unexpected(PricingError::keyed(PricingError::Kind::MissingFxVols,
                                                   fmt::format("{}/{}", base.code(), quote.code())));
    }
    const auto* delta = std::get_if<SharedFxDeltaVols>(&it->second.value);
    if (!delta || !overlay) return it->second;
    std::lock_guard lock(overlay->mutex);
    if (const auto found = overlay->fx_vols.find(key); found != overlay->fx_vols.end()) {
        return AnyFxVolSurface{found->second};
    }
    auto copy = std::make_shared<const FxDeltaVolSurface>((*delta)->with_nodes_registered(active_tape()));
    overlay->fx_vols.insert_or_assign(std::move(key), copy);
    return AnyFxVolSurface{std::move(copy)};
}

void MarketContext::pin_fx_vols(std::string_view base, std::string_view quote, AnyFxVolSurface surface) {
    fx_vols.insert_or_assign(normalize_fx_pair(base, quote), std::move(surface));
}

std::expected<void, PinError> MarketContext::check_pinnable(const curves::YieldCurve& curve) const {
    // An FX-implied curve is anchored at its pair's spot date but reads from
    // its funding curve's date: it pins where that date is the valuation date.
    if (curve.reference_date() != valuation_date && curve.earliest_readable_date() != valuation_date) {
        return std::unexpected(PinError::reference_date(curve.reference_date(), valuation_date));
    }
    return {};
}

std::expected<void, PinError> MarketContext::pin_projection(std::string_view index, SharedCurve curve) {
    auto key = indices::registry::unambiguous_fixing_key(index);
    if (!key) return std::unexpected(PinError::shared_name(std::move(key.error())));
    if (auto pinnable = check_pinnable(*curve); !pinnable) return pinnable;
    curve = held_curve(std::move(curve));
    follow_telescoping(*key, *curve);
    projection.insert_or_assign(std::move(*key), std::move(curve));
    return {};
}

SharedCurve MarketContext::held_curve(SharedCurve curve, const CollateralSpec* under) const {
    const curves::CurveOrigin origin = curves::origin_of(*curve);
    if (origin == curves::kNoOrigin) return curve;
    // A key still holding its calibration's curve unmoved holds the one curve
    // of that calibration, in the view the calibration pinned (its step
    // curve, where it has one): a copy pinned in any role joins that object.
    bool calibrated = false;
    for (const auto* entry : in_key_order(calibration_origin)) {
        if (entry->second != origin) continue;
        const auto held = discount.find(entry->first);
        if (held != discount.end() && curves::origin_of(*held->second) == origin) return held->second;
        calibrated = true;
    }
    // Where none does, the copy is in a state no key of its calibration
    // holds: a curve of its own, whatever another role holds. Pinned back
    // over the key, it is the calibration's curve again, the one the
    // calibration pinned where that has not moved.
    if (calibrated) {
        if (!pinned_back(under, *curve)) return own_curve(*this, std::move(curve));
        const auto own = calibration_discount.find(*under);
        if (own != calibration_discount.end() && curves::origin_of(*own->second) == origin) return own->second;
        return own_curve(*this, std::move(curve));
    }
    // No key holds that calibration pinned: its copies are one curve.
    if (SharedCurve copy = first_copy(*this, origin)) return copy;
    return curve;
}

bool MarketContext::pinned_back(const CollateralSpec* under, const curves::YieldCurve& curve) const {
    if (under == nullptr) return false;
    const curves::CurveOrigin origin = curves::origin_of(curve);
    const auto own = calibration_origin.find(*under);
    return origin != curves::kNoOrigin && own != calibration_origin.end() && own->second == origin;
}

void MarketContext::pin_discount_arc(CollateralSpec key, SharedCurve curve) {
    curve = held_curve(std::move(curve), &key);
    const auto left = calibration_held(*this, key);
    const bool back = pinned_back(&key, *curve);
    discount.insert_or_assign(key, curve);
    // Pinned back over its calibration's key, the curve is that calibration's
    // unmoved again: every role holding a copy of it is the one curve, and a
    // shock or a roll carries it as the calibration's.
    if (back) {
        calibration_discount.insert_or_assign(key, curve);
        hold_as(*this, curve);
    }
    if (left) let_go(*this, *left);
}

void MarketContext::follow_telescoping(const std::string& index_key, const curves::YieldCurve& curve) {
    for (const auto& [collateral, calibrated] : std::as_const(calibration_telescoping)) {
        if (std::ranges::find(calibrated, index_key) == calibrated.end()) continue;
        // The calibration's own curve, not whatever is pinned under its key
        // now: a curve pinned over it there reads none of its quotes.
        const auto& own = std::as_const(calibration_discount);
        const auto disc = own.find(collateral);
        const auto at = keyed_slot(jacobian_keys, collateral);
        const bool joins = disc != own.end() && is_same_curve(*disc->second, curve);
        auto& names = telescoping_by_key[collateral];
        if (joins == (std::ranges::find(names, index_key) != names.end())) continue;
        // The names that still telescope, and this one when it joins, in the
        // order the calibration pinned them.
        std::vector<std::string> kept;
        for (const std::string& name : calibrated) {
            if (name == index_key ? joins : std::ranges::find(names, name) != names.end()) kept.push_back(name);
        }
        names = std::move(kept);
        if (at) {
            auto& held = core::owned(jacobians)[*at];
            held = std::move(held).with_telescoping(names);
        }
    }
}

namespace {

// A bundle calibrated for one currency's flows discounts no other's: under a
// key of another cash-flow currency its curve would value those flows.
std::expected<void, PinError> check_key_currency(const CollateralSpec& key, const curves::CalibratedCurves& bundle) {
    if (!bundle.currency) return {};
    const auto cashflow = time::Currency::from_str(key.cashflow_ccy.view());
    if (cashflow && *cashflow == *bundle.currency) return {};
    return std::unexpected(PinError::key_currency(key, *bundle.currency));
}

}  // namespace

std::expected<void, PinError> MarketContext::pin_calibrated(const CollateralSpec& key,
                                                            const curves::CalibratedCurves& bundle) {
    if (auto placed = check_key_currency(key, bundle); !placed) return placed;
    const curves::CurveSlot* slot = discount_slot(bundle);
    if (!slot) return std::unexpected(PinError::no_discount_slot());
    // The key's Jacobian, and the telescoping names declared on it, are its
    // discount calibration's; this bundle solved none of that curve's pillars.
    if (bundle.discount_held_fixed) return std::unexpected(PinError::discount_held_fixed(key));
    for (const curves::CurveSlot& each : bundle.slots) {
        if (auto pinnable = check_pinnable(each.curve); !pinnable) return pinnable;
    }
    std::vector<recipes::ProjectionTopologyEntry> topology;
    if (auto recipe = recipes->resolve(key)) topology = recipe->projection_topology();
    // Every key is checked before anything is pinned, so a refusal changes
    // nothing. The recipe's entries go under the keys it was filed with.
    auto keys = recipes->projection_keys(key);
    if (!keys) return std::unexpected(PinError::shared_name(std::move(keys.error())));
    const std::vector<std::string>& canonical = *keys;
    auto unplaced = unplaced_projections(bundle, *slot, topology, canonical);
    if (!unplaced) return std::unexpected(std::move(unplaced.error()));

    const auto left = calibration_held(*this, key);
    std::optional<curves::CurveOrigin> previous;
    const auto& origins = std::as_const(calibration_origin);
    if (const auto found = origins.find(key); found != origins.end()) {
        previous = found->second;
    }
    SharedCurve handle;
    if (bundle.knots && !bundle.knots->empty()) {
        if (auto step = curves::StepForwardCurve::from_calibrated(slot->curve, *bundle.knots)) {
            handle = std::make_shared<const curves::StepForwardCurve>(std::move(*step));
        }
    }
    if (!handle) handle = std::make_shared<const curves::PiecewiseDiscountCurve>(slot->curve);
    // The bundle pinned again (under another key too) is the one curve already
    // held, in the view this pin makes of it (a step curve stays one); every
    // copy held in another view is pointed at this pin's.
    const auto as_held = [&](SharedCurve curve) {
        SharedCurve held = held_curve(curve);
        const curves::YieldCurve& found = *held;
        const curves::YieldCurve& made = *curve;
        curve = typeid(found) == typeid(made) ? std::move(held) : std::move(curve);
        hold_as(*this, curve);
        return curve;
    };
    handle = as_held(std::move(handle));
    discount.insert_or_assign(key, handle);
    calibration_discount.insert_or_assign(key, handle);
    calibration_origin.insert_or_assign(key, curves::origin_of(*handle));

    std::vector<std::string> telescoping;
    std::vector<std::pair<std::string, SharedCurve>> pinned;
    const auto pin = [&](const std::string& index_key, SharedCurve curve) {
        projection.insert_or_assign(index_key, curve);
        pinned.emplace_back(index_key, std::move(curve));
    };
    const auto own_forward = [&](const curves::PiecewiseDiscountCurve& forward) {
        return as_held(std::make_shared<const curves::PiecewiseDiscountCurve>(forward));
    };
    for (std::size_t i = 0; i < topology.size(); ++i) {
        if (topology[i].own_forward) {
            if (const auto* forward = forward_of(bundle, topology[i].index, canonical[i], slot->curve)) {
                pin(canonical[i], own_forward(*forward));
            }
        } else {
            pin(canonical[i], handle);
            telescoping.push_back(canonical[i]);
        }
    }
    // A curve the bundle calibrated for an index the book does not place is
    // still that index's curve: it is pinned as pin_projection would.
    for (const auto& [index_key, forward] : *unplaced) {
        if (forward == nullptr) {
            pin(index_key, handle);
            telescoping.push_back(index_key);
        } else {
            pin(index_key, own_forward(*forward));
        }
    }
    // The key's telescoping names are this calibration's alone: an earlier
    // calibration's index left on that earlier curve reads none of its quotes.
    if (telescoping.empty()) {
        calibration_telescoping.erase(key);
        telescoping_by_key.erase(key);
    } else {
        if (const auto at = keyed_slot(jacobian_keys, key)) {
            core::owned(jacobians)[*at].declare_telescoping(telescoping);
        }
        calibration_telescoping.insert_or_assign(key, telescoping);
        telescoping_by_key.insert_or_assign(key, std::move(telescoping));
    }
    // An index this calibration now projects leaves any other calibration
    // that telescoped it (a bundle pinned under a cross-collateral key as
    // well as under its own currency's), as pin_projection would.
    for (const auto& [index_key, curve] : pinned) follow_telescoping(index_key, *curve);
    // A calibration no key holds pinned any more has its copies one curve,
    // as plain copies are.
    if (previous && !pinned_anywhere(*this, *previous)) {
        if (SharedCurve copy = first_copy(*this, *previous)) hold_as(*this, copy);
    } else if (left) {
        let_go(*this, *left);
    }
    return {};
}

std::expected<void, PinError> MarketContext::pin_calibrated(const CollateralSpec& key,
                                                            const curves::CalibratedCurves& bundle,
                                                            const curves::CalibrationJacobian& jacobian) {
    if (auto placed = check_key_currency(key, bundle); !placed) return placed;
    std::vector<curves::CalibrationJacobian::RowLabel> pillars;
    std::vector<curves::CurveOrigin> origins;
    const curves::CurveSlot* discount = discount_slot(bundle);
    std::vector<curves::CalibrationJacobian::RowLabel> free_pillars;
    std::vector<curves::CurveOrigin> free_origins;
    for (const curves::CurveSlot& slot : bundle.slots) {
        for (const Date date : slot.curve.pillar_dates()) {
            pillars.emplace_back(slot.role, date);
            origins.push_back(slot.curve.origin());
            if (&slot == discount) continue;
            free_pillars.emplace_back(slot.role, date);
            free_origins.push_back(slot.curve.origin());
        }
    }
    const auto& rows = jacobian.row_labels();
    // A calibration over a fixed discount curve solved the forwards alone: its
    // Jacobian has rows for every other pillar, of these very curves, and none
    // for the discount curve. As the key's Jacobian it would replace the one
    // that solved the discount curve, and that curve's par rows with it. A
    // bundle assembled by hand says so through its Jacobian alone.
    if (discount && free_pillars.size() < pillars.size() && jacobian.knows_its_curves() && rows == free_pillars &&
        jacobian.row_origins() == free_origins && !jacobian.solved(discount->curve.origin())) {
        return std::unexpected(PinError::discount_held_fixed(key));
    }
    for (std::size_t k = 0; k < std::max(rows.size(), pillars.size()); ++k) {
        if (k < rows.size() && k < pillars.size() && rows[k] == pillars[k]) continue;
        const auto describe = [](const std::vector<curves::CalibrationJacobian::RowLabel>& labels, std::size_t at) {
            return at < labels.size() ? fmt::format("{} at {}", labels[at].first.debug(), labels[at].second.to_string())
                                      : std::string("nothing");
        };
        return std::unexpected(PinError::jacobian_mismatch(
            fmt::format("the Jacobian does not belong to this calibrated bundle: its row {} is {}, the bundle's "
                        "pillar {} is {} ({} Jacobian rows, {} pillars)",
                        k, describe(rows, k), k, describe(pillars, k), rows.size(), pillars.size())));
    }
    // A Jacobian solved for other curves than these reads none of their
    // pillars: another calibration's, however alike, is refused. One that
    // knows no curves (assembled by hand) is taken as this bundle's.
    if (jacobian.knows_its_curves() && jacobian.row_origins() != origins) {
        return std::unexpected(PinError::jacobian_mismatch(
            "the Jacobian does not belong to this calibrated bundle: it was solved for the curves of another "
            "calibration, whatever their pillars; pin the bundle with the Jacobian of the same calibration"));
    }
    if (auto pinned = pin_calibrated(key, bundle); !pinned) return pinned;
    if (jacobian.knows_its_curves()) {
        attach_jacobian_for(key, jacobian);
    } else {
        curves::CalibrationJacobian adopted = jacobian;
        adopted.set_row_origins(std::move(origins));
        attach_jacobian_for(key, std::move(adopted));
    }
    return {};
}

void MarketContext::attach_jacobian(curves::CalibrationJacobian jacobian) {
    jacobian.set_pinned_key(std::nullopt);
    jacobian_keys.push_back(JacobianKey{jacobian_anon_seq++});
    core::owned(jacobians).push_back(std::move(jacobian));
}

void MarketContext::attach_jacobian_for(const CollateralSpec& key, curves::CalibrationJacobian jacobian) {
    jacobian.set_pinned_key(key);
    const auto& telescoping = std::as_const(telescoping_by_key);
    if (const auto names = telescoping.find(key); names != telescoping.end()) {
        jacobian.declare_telescoping(names->second);
    }
    std::vector<curves::CalibrationJacobian>& held = core::owned(jacobians);
    if (const auto at = keyed_slot(jacobian_keys, key)) {
        held[*at] = std::move(jacobian);
        return;
    }
    jacobian_keys.push_back(JacobianKey{key});
    held.push_back(std::move(jacobian));
}

void MarketContext::detach_jacobian_for(const CollateralSpec& key) {
    const auto at = keyed_slot(jacobian_keys, key);
    if (!at) return;
    auto& held = core::owned(jacobians);
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(*at));
    jacobian_keys.erase(jacobian_keys.begin() + static_cast<std::ptrdiff_t>(*at));
}

std::expected<curves::FxImpliedCurve, FxImpliedError> MarketContext::fx_implied_curve(
    std::span<const FxForward> forwards, std::string_view base, std::string_view quote, std::optional<Date> spot_date,
    curves::Interpolation interp, bool pin) {
    using K = FxImpliedError::Kind;
    const auto base_ccy = time::Currency::from_str(base);
    if (!base_ccy) return implied_error(K::Currency, base_ccy.error().display());
    const auto quote_ccy = time::Currency::from_str(quote);
    if (!quote_ccy) return implied_error(K::Currency, quote_ccy.error().display());
    const CollateralSpec funding_key = CollateralSpec::cash(base);
    const auto funding = resolve_discount(funding_key);
    if (!funding) return implied_error(K::NoFundingCurve, {}, funding_key);
    const auto spot = fx.spot(*base_ccy, *quote_ccy);
    if (!spot) return implied_error(K::Fx, spot.error().display());
    Date spot_on = valuation_date;
    if (spot_date) {
        spot_on = *spot_date;
    } else {
        auto resolved = indices::fx_conventions::resolve_spot(*base_ccy, *quote_ccy, valuation_date);
        if (!resolved) return implied_error(K::Convention, resolved.error().display());
        spot_on = *resolved;
    }
    std::vector<std::pair<Date, ActiveReal>> outrights;
    outrights.reserve(forwards.size());
    for (const FxForward& f : forwards) outrights.emplace_back(f.date, ActiveReal(f.outright));
    auto curve = curves::FxImpliedCurve::create((*funding)->clone_box(), ActiveReal(spot->value()), spot_on, outrights,
                                                interp);
    if (!curve) return implied_error(K::Curve, curve.error().display());
    curves::FxImpliedCurve made = std::move(*curve).with_pair(*base_ccy, *quote_ccy);
    if (pin) pin_discount_arc(CollateralSpec::collateralized(quote, base), SharedCurve(made.clone_box()));
    return made;
}

}  // namespace zadezozad::market
