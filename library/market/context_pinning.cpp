#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "core/copy_on_write.hpp"
#include "curves/curve_origin.hpp"
#include "curves/flat_spread_curve.hpp"
#include "curves/step_forward_curve.hpp"
#include "curves/wrapped_curve.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "market/market_context.hpp"
#include "market/curve_roles.hpp"
#include "market/own_curve.hpp"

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
        auto key = indices::registry::unambiguous_fixing_key(label);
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

// The state a role's curve is of: the one its own curve reads, else itself.
const SharedCurve& state_of(const SharedCurve& held) {
    if (const auto* own = dynamic_cast<const OwnCurve*>(held.get())) return own->state();
    return held;
}

bool is_step(const curves::YieldCurve& curve) {
    return dynamic_cast<const curves::StepForwardCurve*>(&curves::unwrap_handles(curve)) != nullptr;
}

// The curve a move of another was made from, looked through a shared
// handle: the state a role's own curve reads, or the base of a wrapper (a
// shock, a roll, a carried shock, a translation). None for a curve built
// anew, or built over another, as a spread over it is.
const curves::YieldCurve* moved_from(const curves::YieldCurve& curve) {
    const curves::YieldCurve& at = curves::unwrap_handles(curve);
    if (const auto* own = dynamic_cast<const OwnCurve*>(&at)) return own->state().get();
    const auto* wrapped = dynamic_cast<const curves::WrappedCurve*>(&at);
    if (wrapped == nullptr || dynamic_cast<const curves::FlatSpreadCurve*>(&at) != nullptr) return nullptr;
    return &wrapped->base();
}

// The calibration whose curve `curve` is, or a move of: none for a curve
// no calibration solved.
curves::CurveOrigin lineage_of(const curves::YieldCurve& curve) {
    for (const curves::YieldCurve* at = &curve; at != nullptr; at = moved_from(*at)) {
        const curves::CurveOrigin origin = curves::origin_of(curves::unwrap_handles(*at));
        if (origin != curves::kNoOrigin) return origin;
    }
    return curves::kNoOrigin;
}

// The step view of the calibration that solved `origin` that `curve` is, or
// moves, if it is one.
const curves::StepForwardCurve* step_view(const curves::YieldCurve& curve, curves::CurveOrigin origin) {
    for (const curves::YieldCurve* at = &curve; at != nullptr; at = moved_from(*at)) {
        if (const auto* step = dynamic_cast<const curves::StepForwardCurve*>(&curves::unwrap_handles(*at))) {
            return step->inner().origin() == origin ? step : nullptr;
        }
    }
    return nullptr;
}

// One discount key or index of a context and what it holds.
struct Role {
    std::optional<CollateralSpec> key;  // a discount role
    std::string index;                  // else a projection role
    SharedCurve held;
    SharedCurve state;
    curves::CurveOrigin lineage = curves::kNoOrigin;
    // The calibration's curve as solved: every copy of it, in any view, is
    // that one state. A moved state is the object the move made.
    bool unmoved = false;
    // A discount key holding its own calibration's curve, in whatever state.
    bool own_calibration = false;
};

// Whether a discount role holds its key's calibration, in whatever state.
bool holds_its_calibration(const MarketContext& ctx, const Role& role) {
    if (!role.key || role.lineage == curves::kNoOrigin) return false;
    const auto& origins = ctx.calibration_origin;
    const auto found = origins.find(*role.key);
    return found != origins.end() && found->second == role.lineage;
}

// Discount keys, then indices, each in key order: the order that settles
// which object a group keeps, so it is one of what the context holds.
std::vector<Role> roles_held(const MarketContext& ctx) {
    std::vector<Role> roles;
    const auto add = [&](Role role, const SharedCurve& held) {
        role.held = held;
        role.state = state_of(held);
        role.lineage = lineage_of(*held);
        role.unmoved = curves::origin_of(*role.state) != curves::kNoOrigin;
        role.own_calibration = holds_its_calibration(ctx, role);
        roles.push_back(std::move(role));
    };
    for (const auto* entry : in_key_order(ctx.discount)) add(Role{entry->first, {}, {}, {}}, entry->second);
    for (const auto* entry : in_key_order(ctx.projection)) add(Role{std::nullopt, entry->first, {}, {}}, entry->second);
    return roles;
}

void write_role(MarketContext& ctx, const Role& role, SharedCurve curve) {
    if (role.key) {
        ctx.discount.find(*role.key)->second = std::move(curve);
    } else {
        ctx.projection.find(role.index)->second = std::move(curve);
    }
}

// The roles holding a calibration's curve, by state: one group per state.
std::vector<std::vector<std::size_t>> states_held(const std::vector<Role>& roles) {
    const auto same_state = [](const Role& a, const Role& b) {
        return a.lineage == b.lineage && (a.unmoved ? b.unmoved : !b.unmoved && a.state == b.state);
    };
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (roles[i].lineage == curves::kNoOrigin) continue;
        const auto group = std::ranges::find_if(groups, [&](const auto& g) { return same_state(roles[g[0]], roles[i]); });
        if (group == groups.end()) {
            groups.push_back({i});
        } else {
            group->push_back(i);
        }
    }
    return groups;
}

// Whether a key holds the calibration that solved `origin`, in any state.
bool calibration_pinned(const std::vector<Role>& roles, curves::CurveOrigin origin) {
    return std::ranges::any_of(roles, [&](const Role& role) { return role.lineage == origin && role.own_calibration; });
}

// Which roles are one curve, from what the context holds alone. Roles
// holding one calibration's curve in one state are one curve where a key of
// that calibration holds that state, or where no key holds the calibration
// at all; where a key holds it in another state, each is a curve of its own.
// A curve no calibration solved is left as pinned.
void regroup(MarketContext& ctx) {
    const MarketContext& now = ctx;
    const std::vector<Role> roles = roles_held(now);
    const auto groups = states_held(roles);
    const auto key_holds = [&](std::size_t i) { return roles[i].own_calibration; };
    const auto shared = [&](const SharedCurve& held) {
        return std::ranges::count_if(roles, [&](const Role& role) { return role.held == held; }) > 1;
    };
    // Every object a role gave up stays alive until all are written, so no
    // freed curve's address is taken for another; the calibration's own
    // curve follows the object its state is now held as.
    std::vector<std::pair<SharedCurve, SharedCurve>> joined;
    std::vector<SharedCurve> released;
    for (const auto& group : groups) {
        const bool held_by_key = std::ranges::any_of(group, key_holds);
        if (held_by_key || !calibration_pinned(roles, roles[group[0]].lineage)) {
            // The key's object where a key holds the state, a step view first.
            std::vector<std::size_t> candidates;
            for (std::size_t i : group) {
                if (!held_by_key || key_holds(i)) candidates.push_back(i);
            }
            const auto step = std::ranges::find_if(candidates, [&](std::size_t i) { return is_step(*roles[i].state); });
            const SharedCurve one = roles[step != candidates.end() ? *step : candidates.front()].state;
            for (std::size_t i : group) {
                if (roles[i].held == one) continue;
                joined.emplace_back(roles[i].held, one);
                write_role(ctx, roles[i], one);
            }
            continue;
        }
        for (std::size_t i : group) {
            const Role& role = roles[i];
            if (dynamic_cast<const OwnCurve*>(role.held.get()) != nullptr && !shared(role.held)) continue;
            released.push_back(role.held);
            write_role(ctx, role, std::make_shared<const OwnCurve>(role.state));
        }
    }
    std::vector<CollateralSpec> followed;
    for (const auto& [key, own] : now.calibration_discount) {
        if (std::ranges::any_of(joined, [&](const auto& pair) { return pair.first == own; })) followed.push_back(key);
    }
    for (const CollateralSpec& key : followed) {
        SharedCurve& own = ctx.calibration_discount.find(key)->second;
        own = std::ranges::find_if(joined, [&](const auto& pair) { return pair.first == own; })->second;
    }
}

// The object the context holds for a copy of a calibration's curve pinned
// under `under` (none: for an index), unmoved: a key's object where the key
// holds its calibration so (a step view first), else the calibration's own
// where pinned back over its key, else a copy any role holds. Which roles
// are one curve is settled by regroup; this only keeps one object per state.
SharedCurve one_object(const MarketContext& ctx, SharedCurve curve, const CollateralSpec* under) {
    const curves::CurveOrigin origin = curves::origin_of(*curve);
    if (origin == curves::kNoOrigin) return curve;
    const std::vector<Role> roles = roles_held(ctx);
    const auto first = [&](auto keep) -> SharedCurve {
        SharedCurve found;
        for (const Role& role : roles) {
            if (!role.unmoved || role.lineage != origin || !keep(role)) continue;
            if (is_step(*role.state)) return role.state;
            if (!found) found = role.state;
        }
        return found;
    };
    if (SharedCurve held = first([](const Role& role) { return role.own_calibration; })) return held;
    if (under != nullptr) {
        const auto& own = ctx.calibration_discount;
        const auto found = own.find(*under);
        if (found != own.end() && curves::origin_of(*found->second) == origin) return found->second;
    }
    SharedCurve held = first([](const Role&) { return true; });
    if (held && is_step(*held)) return held;
    // A plain copy of a step calibration's curve is its step view, as its
    // calibration pinned it, wherever the context still holds that view
    // (under a move of it, or for a key since given another curve): which
    // view a copy is must not follow the order of the pins.
    for (const auto& [key, own] : ctx.calibration_discount) {
        if (const auto* step = step_view(*own, origin)) return SharedCurve(step->clone_box());
    }
    for (const Role& role : roles) {
        if (const auto* step = step_view(*role.held, origin)) return SharedCurve(step->clone_box());
    }
    return held ? held : curve;
}

// Whether `curve` is the curve `pinned`: that object, or the same
// calibration's curve unmoved (a copy of it, as a caller hands back the
// bundle's curve). Equal values make no curve the calibration's.
bool is_same_curve(const curves::YieldCurve& pinned, const curves::YieldCurve& curve) {
    if (&pinned == &curve) return true;
    const curves::CurveOrigin origin = curves::origin_of(pinned);
    return origin != curves::kNoOrigin && origin == curves::origin_of(curve);
}

}  // namespace

CurveRoles knot_roles(const MarketContext& ctx) {
    const std::vector<Role> roles = roles_held(ctx);
    // Each role's curve: its state's group, else the role's object. Of a
    // calibration's curves, only the one its key holds reports knots: a copy
    // where no key holds it may be a plain copy or its step view, whichever
    // the pins happened to leave, and reports its pillars under its roles.
    std::vector<std::size_t> curve_of(roles.size());
    std::vector<bool> keyed(roles.size(), false);
    for (std::size_t i = 0; i < roles.size(); ++i) curve_of[i] = roles.size() + i;
    for (const auto& group : states_held(roles)) {
        const bool held_by_key = std::ranges::any_of(group, [&](std::size_t i) { return roles[i].own_calibration; });
        for (std::size_t i : group) {
            curve_of[i] = group[0];
            keyed[i] = !held_by_key;
        }
    }
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (roles[i].lineage != curves::kNoOrigin) continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (roles[j].lineage == curves::kNoOrigin && roles[j].held == roles[i].held) curve_of[i] = curve_of[j];
        }
    }
    // A key's own calibration first, then discount keys and indices in key order.
    std::vector<std::size_t> order;
    for (const bool first : {true, false}) {
        for (std::size_t i = 0; i < roles.size(); ++i) {
            if (roles[i].own_calibration == first) order.push_back(i);
        }
    }
    std::vector<time::MeetingId> meetings;
    bool turns = false;
    std::vector<std::pair<std::size_t, bool>> decided;
    for (std::size_t i : order) {
        if (keyed[i] || std::ranges::any_of(decided, [&](const auto& d) { return d.first == curve_of[i]; })) continue;
        const auto kinds = roles[i].held->pillar_knot_kinds();
        if (!kinds) continue;
        const auto taken = [&](const time::KnotKind& kind) {
            const auto* meeting = std::get_if<time::MeetingId>(&kind.value);
            return (meeting != nullptr && std::ranges::find(meetings, *meeting) != meetings.end()) ||
                   (kind.is_turn() && turns);
        };
        const bool keeps = !std::ranges::any_of(*kinds, taken);
        decided.emplace_back(curve_of[i], keeps);
        if (!keeps) continue;
        for (const time::KnotKind& kind : *kinds) {
            if (const auto* meeting = std::get_if<time::MeetingId>(&kind.value)) meetings.push_back(*meeting);
            turns = turns || kind.is_turn();
        }
    }
    CurveRoles out;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (keyed[i] || !std::ranges::any_of(decided, [&](const auto& d) { return d.first == curve_of[i] && d.second; })) {
            continue;
        }
        if (roles[i].key) {
            out.discount.push_back(*roles[i].key);
        } else {
            out.projection.push_back(roles[i].index);
        }
    }
    return out;
}

namespace {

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
    hold_recorded();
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
    hold_recorded();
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
    curve = one_object(*this, std::move(curve), nullptr);
    follow_telescoping(*key, *curve);
    projection.insert_or_assign(std::move(*key), std::move(curve));
    regroup(*this);
    return {};
}

SharedCurve MarketContext::held_curve(SharedCurve curve, const CollateralSpec* under) const {
    // Pinned on a copy of the context, the state its role is then held in.
    MarketContext trial = *this;
    if (under != nullptr) {
        trial.pin_discount_arc(*under, std::move(curve));
        return state_of(std::as_const(trial.discount).find(*under)->second);
    }
    // A name no index has, so the trial pin replaces no role.
    const std::string scratch = "\x1f";
    trial.projection.insert_or_assign(scratch, one_object(trial, std::move(curve), nullptr));
    regroup(trial);
    return state_of(std::as_const(trial.projection).find(scratch)->second);
}

bool MarketContext::pinned_back(const CollateralSpec* under, const curves::YieldCurve& curve) const {
    if (under == nullptr) return false;
    const curves::CurveOrigin origin = curves::origin_of(curve);
    const auto own = calibration_origin.find(*under);
    return origin != curves::kNoOrigin && own != calibration_origin.end() && own->second == origin;
}

void MarketContext::pin_discount_arc(CollateralSpec key, SharedCurve curve) {
    curve = one_object(*this, std::move(curve), &key);
    discount.insert_or_assign(key, curve);
    // Pinned back over its calibration's key, the curve is that calibration's
    // unmoved again, which a shock or a roll carries as the calibration's.
    if (pinned_back(&key, *curve)) calibration_discount.insert_or_assign(key, curve);
    regroup(*this);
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

// Where a bundle's projection curves go: the recipe's entries under the keys
// it was filed with (one per entry), and the curves it calibrated for
// indices the recipe does not place under theirs.
struct Placement {
    std::vector<recipes::ProjectionTopologyEntry> topology;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, const curves::PiecewiseDiscountCurve*>> unplaced;
};

// Every key is found before anything is pinned, so a refusal changes nothing.
std::expected<Placement, PinError> placement(const recipes::CurveRecipes& book, const CollateralSpec& key,
                                             const curves::CalibratedCurves& bundle, const curves::CurveSlot& slot) {
    Placement out;
    if (auto recipe = book.resolve(key)) out.topology = recipe->projection_topology();
    auto keys = book.projection_keys(key);
    if (!keys) return std::unexpected(PinError::shared_name(std::move(keys.error())));
    out.keys = std::move(*keys);
    auto unplaced = unplaced_projections(bundle, slot, out.topology, out.keys);
    if (!unplaced) return std::unexpected(std::move(unplaced.error()));
    out.unplaced = std::move(*unplaced);
    return out;
}

// The calibration's discount curve as a context holds it: its step view
// where the bundle solved knots, else the curve as solved.
SharedCurve calibration_curve(const curves::CalibratedCurves& bundle, const curves::CurveSlot& slot) {
    if (bundle.knots && !bundle.knots->empty()) {
        if (auto step = curves::StepForwardCurve::from_calibrated(slot.curve, *bundle.knots)) {
            return std::make_shared<const curves::StepForwardCurve>(std::move(*step));
        }
    }
    return std::make_shared<const curves::PiecewiseDiscountCurve>(slot.curve);
}

// The bundle pinned again (under another key too) is the object already
// held, where that is in the view this pin makes of it (a step curve stays
// one); which roles are one curve is settled once all are pinned.
SharedCurve as_held(const MarketContext& ctx, SharedCurve curve) {
    SharedCurve held = one_object(ctx, curve, nullptr);
    const curves::YieldCurve& found = *held;
    const curves::YieldCurve& made = *curve;
    return typeid(found) == typeid(made) ? held : curve;
}

// What the projection pins of a calibration left: each index pinned with its
// curve, and the names that telescope (read the discount curve), in the
// recipe's order, then the bundle's.
struct ProjectionsPinned {
    std::vector<std::pair<std::string, SharedCurve>> pinned;
    std::vector<std::string> telescoping;
};

// Pins each projection of the bundle under its key: an own forward as the
// curve the context holds for it, a telescoping index on `handle`. A curve
// the bundle calibrated for an index the book does not place is still that
// index's curve: it is pinned as pin_projection would.
ProjectionsPinned pin_projections(MarketContext& ctx, const Placement& placed, const curves::CalibratedCurves& bundle,
                                  const curves::CurveSlot& slot, const SharedCurve& handle) {
    ProjectionsPinned out;
    const auto pin = [&](const std::string& index_key, SharedCurve curve) {
        ctx.projection.insert_or_assign(index_key, curve);
        out.pinned.emplace_back(index_key, std::move(curve));
    };
    const auto telescope = [&](const std::string& index_key) {
        pin(index_key, handle);
        out.telescoping.push_back(index_key);
    };
    const auto own_forward = [&](const curves::PiecewiseDiscountCurve& forward) {
        return as_held(ctx, std::make_shared<const curves::PiecewiseDiscountCurve>(forward));
    };
    for (std::size_t i = 0; i < placed.topology.size(); ++i) {
        if (!placed.topology[i].own_forward) {
            telescope(placed.keys[i]);
        } else if (const auto* forward = forward_of(bundle, placed.topology[i].index, placed.keys[i], slot.curve)) {
            pin(placed.keys[i], own_forward(*forward));
        }
    }
    for (const auto& [index_key, forward] : placed.unplaced) {
        if (forward == nullptr) {
            telescope(index_key);
        } else {
            pin(index_key, own_forward(*forward));
        }
    }
    return out;
}

// The key's telescoping names are this calibration's alone: an earlier
// calibration's index left on that earlier curve reads none of its quotes.
void declare_telescoping(MarketContext& ctx, const CollateralSpec& key, std::vector<std::string> telescoping) {
    if (telescoping.empty()) {
        ctx.calibration_telescoping.erase(key);
        ctx.telescoping_by_key.erase(key);
        return;
    }
    if (const auto at = keyed_slot(ctx.jacobian_keys, key)) {
        core::owned(ctx.jacobians)[*at].declare_telescoping(telescoping);
    }
    ctx.calibration_telescoping.insert_or_assign(key, telescoping);
    ctx.telescoping_by_key.insert_or_assign(key, std::move(telescoping));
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
    auto placed = placement(*recipes, key, bundle, *slot);
    if (!placed) return std::unexpected(std::move(placed.error()));

    const SharedCurve handle = as_held(*this, calibration_curve(bundle, *slot));
    discount.insert_or_assign(key, handle);
    calibration_discount.insert_or_assign(key, handle);
    calibration_origin.insert_or_assign(key, curves::origin_of(*handle));

    ProjectionsPinned projections = pin_projections(*this, *placed, bundle, *slot, handle);
    declare_telescoping(*this, key, std::move(projections.telescoping));
    // An index this calibration now projects leaves any other calibration
    // that telescoped it (a bundle pinned under a cross-collateral key as
    // well as under its own currency's), as pin_projection would.
    for (const auto& [index_key, curve] : projections.pinned) follow_telescoping(index_key, *curve);
    regroup(*this);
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
