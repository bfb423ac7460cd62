#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/active_real.hpp"
#include "curves/credit/base_correlation_curve.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/calibration_jacobian.hpp"
#include "curves/credit/default_term_structure.hpp"
#include "curves/fx_implied_curve.hpp"
#include "curves/yield_curve.hpp"
#include "market/armed_overlay.hpp"
#include "market/curve_keys_read.hpp"
#include "statics/bonds/counterparties.hpp"
#include "statics/bonds/securities.hpp"
#include "statics/fx/exchange_rate_manager.hpp"
#include "market/fixing_store.hpp"
#include "market/fx_implied_error.hpp"
#include "statics/indices/fx_index.hpp"
#include "market/market_input_id.hpp"
#include "market/pricing_error.hpp"
#include "market/pricing_inputs.hpp"
#include "market/risk_factors.hpp"
#include "market/roll_mode.hpp"
#include "market/shock_record.hpp"
#include "market/text_map.hpp"
#include "market/triangulated_curve_cache.hpp"
#include "models/hull_white.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/recipes/curve_recipes.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

using recipes::CollateralSpec;

// Survival curves, recoveries and base correlations by reference entity.
struct CreditRegistry {
    TextMap<curves::SharedDefaultCurve> curves;
    TextMap<double> recoveries;
    std::optional<double> default_recovery;
    TextMap<curves::BaseCorrelationCurve> base_correlations;

    const curves::SharedDefaultCurve* get(std::string_view entity) const;
    std::optional<double> recovery(std::string_view entity) const;
    const curves::BaseCorrelationCurve* base_correlation(std::string_view name) const;
};

// A repo curve, optionally a spread over the discount curve of `base`.
struct RepoEntry {
    curves::SharedCurve curve;
    std::optional<CollateralSpec> base;
};

// Model choices of a context; none are configurable yet.
struct ModelAssignments {};

// Which Jacobian an entry of the context's Jacobian list is: the one attached
// for a collateral key, or the n-th anonymous one.
struct JacobianKey {
    std::variant<CollateralSpec, std::uint64_t> value;
    friend bool operator==(const JacobianKey&, const JacobianKey&) = default;
};

// Why a calibrated bundle or a projection curve could not be pinned.
struct PinError {
    enum class Kind : std::uint8_t {
        NoDiscountSlot,
        SharedIndexName,
        NotFinite,
        ReferenceDate,
        JacobianMismatch,
        DiscountHeldFixed,
        KeyCurrency,
    };
    Kind kind = Kind::NoDiscountSlot;
    indices::registry::SharedIndexName name;  // SharedIndexName
    // NotFinite: what was given; JacobianMismatch: the mismatch; DiscountHeldFixed, KeyCurrency: the key
    std::string label;
    std::string currency;                     // KeyCurrency: the bundle's cash-flow currency
    double value = 0.0;                       // NotFinite
    Date curve_date;                          // ReferenceDate: the curve's reference date
    Date valuation_date;                      // ReferenceDate: the context's

    static PinError no_discount_slot();
    static PinError shared_name(indices::registry::SharedIndexName name);
    static PinError not_finite(std::string_view label, double value);
    static PinError reference_date(Date curve_date, Date valuation_date);
    static PinError jacobian_mismatch(std::string text);
    static PinError discount_held_fixed(const CollateralSpec& key);
    static PinError key_currency(const CollateralSpec& key, const time::Currency& bundle);
    std::string display() const;
};

// An FX volatility surface as pinned: delta smiles (armed per node) or SABR
// smiles (shared as pinned, armed or not).
struct AnyFxVolSurface {
    std::variant<SharedFxDeltaVols, std::shared_ptr<const FxSabrSurface>> value;
    friend bool operator==(const AnyFxVolSurface&, const AnyFxVolSurface&) = default;
};

// One FX outright of an implied curve: quote units per base unit at `date`.
struct FxForward {
    Date date;
    double outright;
};

// The two currencies of a pair in market quoting order, upper-cased: the
// order of their spot-convention row, else bytewise.
std::pair<std::string, std::string> normalize_fx_pair(std::string_view a, std::string_view b);

// Everything a valuation sees, by key. A context is a plain value: copying it
// shares its tables of handles (a table is copied by the first write to it
// while shared) and every curve, so a copy costs a few reference counts
// whatever the context holds, and a write to one never reaches another.
// Resolution hands out shared handles, or, on an armed context, private
// copies registered once on the thread's recording tape.
class MarketContext {
public:
    explicit MarketContext(Date valuation_date);

    Date valuation_date;
    std::shared_ptr<FixingStore> fixings;  // shared by clones; written through fixings_mut
    fx::ExchangeRateManager fx;
    CollateralMap<curves::SharedCurve> discount;
    TextMap<curves::SharedCurve> projection;
    TextMap<RepoEntry> repo;
    TextMap<SharedInflationCurve> inflation;
    TextMap<SharedSwaptionVols> swaption_vols;
    TextMap<SharedSwaptionVols> bond_yield_vols;
    FxPairMap<AnyFxVolSurface> fx_vols;  // by normalize_fx_pair
    TextMap<models::HullWhite1F> hull_white;
    TextMap<curves::SharedCurve> security_spreads;
    std::shared_ptr<TextMap<ActiveReal>> exogenous;  // copied before a write while shared
    CreditRegistry credit;
    ModelAssignments model;
    bool single_curve = false;
    bool allow_projected_past_resets = false;
    std::shared_ptr<const recipes::CurveRecipes> recipes;
    // The masters bonds and trades build against. Shared by clones and
    // replaced, never changed, so a valuation keeps the master it began with.
    std::shared_ptr<const bonds::Securities> securities;
    std::shared_ptr<const bonds::Counterparties> counterparties;
    std::shared_ptr<std::vector<curves::CalibrationJacobian>> jacobians;  // copied before a write while shared
    std::vector<JacobianKey> jacobian_keys;
    std::uint64_t jacobian_anon_seq = 0;
    CollateralMap<std::vector<std::string>> telescoping_by_key;
    // Every index each key's calibration telescoped, in the recipe's order,
    // whether or not it still projects off that key's discount curve: an index
    // pinned back on that curve rejoins telescoping_by_key in this order.
    CollateralMap<std::vector<std::string>> calibration_telescoping;
    // The discount curve each key's calibration pinned, in the state the
    // context's shocks and rolls carried it (or the copy pinned back over
    // the key since): an index pinned on it telescopes off the key again,
    // and the roles holding it are one curve while a key of that
    // calibration holds it.
    CollateralMap<curves::SharedCurve> calibration_discount;
    // The origin of the curve each key's calibration pinned, kept when the
    // curve itself moves (a shock or a roll maps calibration_discount to a
    // curve of no origin): whether a key still holds its calibration, in
    // any state, is read against it.
    CollateralMap<curves::CurveOrigin> calibration_origin;
    std::shared_ptr<ArmedOverlay> overlay;
    // Set while a caller watches which curves a valuation reads (the explain
    // asks only for what its book reads); every resolution notes its key.
    std::shared_ptr<CurveKeysRead> keys_read;
    // The labels of the scenario steps that made this context, oldest first
    // ("USD parallel +100bp"): a valuation they carry out of the doubles is
    // refused naming them. Shared with the contexts it was laid on.
    ShockRecord scenario_shocks;

    // --- curves ---
    // The pinned curve of the key. A cross key C-in-K that is not pinned is
    // derived as DF(cash(K)) DF(C-in-V) / DF(K-in-V) over three pinned curves
    // when the recipe book triangulates it through hub V, or, with its
    // auto_triangulate switch on, when exactly one hub closes the triangle
    // (several are refused as ambiguous). Risk lands on the sources' pillars.
    std::expected<curves::SharedCurve, PricingError> resolve_discount(const CollateralSpec& key) const;
    // The discount curve, composed with the security's spread curve when one
    // is pinned under the product's security id.
    std::expected<curves::SharedCurve, PricingError> resolve_discount_for(const RiskFactors& factors) const;
    std::optional<curves::SharedCurve> resolve_security_spread(std::string_view id) const;
    // None on a single-curve context: products then project off discount.
    std::expected<std::optional<curves::SharedCurve>, PricingError> resolve_projection_by_index(
        std::string_view index) const;
    std::expected<curves::SharedCurve, PricingError> resolve_repo(std::string_view key) const;
    // Primary key (tier 0), secondary key (1), then "GC:" + code (2).
    std::expected<std::pair<curves::SharedCurve, int>, PricingError> resolve_repo_cascade(
        std::optional<std::string_view> primary, std::optional<std::string_view> secondary,
        std::string_view general_collateral_code) const;
    // Pins `curve` under the key, then settles which roles are one curve from
    // what the context holds, never the order of pins: copies of a
    // calibration's curve in one state are one curve while a key of that
    // calibration holds that state, or while no key holds the calibration;
    // while its key holds it in another state, each is a curve of its own.
    // A copy pinned back over the calibration's key is that calibration's
    // curve again.
    void pin_discount_arc(CollateralSpec key, curves::SharedCurve curve);
    // The curve the context would hold for `curve` pinned under `under`
    // (none: for an index), found by pinning it on a copy of the context:
    // for a copy of a calibration's curve, unmoved, the one object the
    // context holds that state as (a key's, in the view its calibration
    // pinned, where a key holds it), so a shock, a roll or an explain moves
    // it in every role it is one curve in; for a role left a curve of its
    // own, the state that curve reads. A curve no calibration solved is
    // `curve` itself. Which roles are one curve is the pins' to settle;
    // this only reads what a pin would leave.
    curves::SharedCurve held_curve(curves::SharedCurve curve, const CollateralSpec* under = nullptr) const;
    // Whether `curve` is a copy of the curve the calibration pinned under `under` solved.
    bool pinned_back(const CollateralSpec* under, const curves::YieldCurve& curve) const;
    // A curve pinned by a user must start at the valuation date: an earlier
    // one would price from stale discount factors, a later one cannot be read
    // at the valuation date at all.
    std::expected<void, PinError> check_pinnable(const curves::YieldCurve& curve) const;
    // An index pinned on a curve other than the calibration's discount curve
    // that telescoped it leaves the key's telescoping names; pinned back on
    // that curve (a copy of it included), it rejoins them in the recipe's
    // order, so the names follow what the context holds, not the pin order.
    void follow_telescoping(const std::string& index_key, const curves::YieldCurve& curve);

    // --- credit and inflation ---
    std::expected<curves::SharedDefaultCurve, PricingError> resolve_credit_entity(std::string_view entity) const;
    std::expected<std::optional<curves::SharedDefaultCurve>, PricingError> resolve_credit(
        std::optional<std::string_view> entity) const;
    std::expected<std::optional<double>, PricingError> resolve_view_recovery(const RiskFactors& factors) const;
    std::expected<const curves::BaseCorrelationCurve*, PricingError> resolve_view_correlation(
        const RiskFactors& factors) const;
    std::expected<SharedInflationCurve, PricingError> resolve_inflation(std::string_view index) const;

    // --- model parameters and volatility ---
    std::expected<models::HullWhite1F, PricingError> resolve_hull_white(std::string_view currency) const;
    std::expected<SharedSwaptionVols, PricingError> resolve_swaption_vols(std::string_view currency) const;
    std::expected<SharedSwaptionVols, PricingError> resolve_bond_yield_vols(std::string_view currency) const;
    // The surface of the pair in either orientation; a missing one is named
    // in the order asked.
    std::expected<AnyFxVolSurface, PricingError> resolve_fx_vols(const time::Currency& base,
                                                                 const time::Currency& quote) const;
    // Pins under the pair in market quoting order, replacing.
    void pin_fx_vols(std::string_view base, std::string_view quote, AnyFxVolSurface surface);

    // --- pinning from calibration ---
    // Pins a projection curve under the canonical key of `index`, so every
    // name of one index pins one curve; a shared name is refused.
    std::expected<void, PinError> pin_projection(std::string_view index, curves::SharedCurve curve);
    // Pins the bundle's discount curve under `key` and the projection curves
    // its recipe names, under their canonical keys; telescoping indices pin the
    // discount handle itself and are declared on the key's Jacobian.
    std::expected<void, PinError> pin_calibrated(const CollateralSpec& key, const curves::CalibratedCurves& curves);
    // pin_calibrated with the bundle's Jacobian attached under `key`; a
    // Jacobian whose rows are not the bundle's pillars (curve and date, in
    // order) is refused before anything is pinned. Both refuse a bundle whose
    // discount curve was held fixed in its calibration.
    std::expected<void, PinError> pin_calibrated(const CollateralSpec& key, const curves::CalibratedCurves& curves,
                                                 const curves::CalibrationJacobian& jacobian);
    void attach_jacobian(curves::CalibrationJacobian jacobian);
    void attach_jacobian_for(const CollateralSpec& key, curves::CalibrationJacobian jacobian);
    // Drops the Jacobian attached under `key`, if any: the pillars of the
    // curves pinned there then have no quote risk, rather than the risk of
    // quotes another calibration solved for other curves.
    void detach_jacobian_for(const CollateralSpec& key);
    // A fresh empty list: clones keep theirs. The anonymous numbering and the
    // telescoping names per key stay, so numbers are never reused.
    void clear_jacobians();
    // The discount curve of `quote` implied by FX outrights over the pinned
    // cash curve of `base`; with `pin`, a copy is pinned under quote-in-base.
    std::expected<curves::FxImpliedCurve, FxImpliedError> fx_implied_curve(std::span<const FxForward> forwards,
                                                                           std::string_view base,
                                                                           std::string_view quote,
                                                                           std::optional<Date> spot_date,
                                                                           curves::Interpolation interp, bool pin);

    // --- fixings and FX ---
    // The context's own fixing store, copied first when a clone shares it.
    FixingStore& fixings_mut();
    // Stores a published fixing of `index` (a registered index by code or
    // name) on `date`; a security id of the master stores that bond's clean
    // price per 100 instead, in a series of its own. Refused values change
    // nothing.
    std::expected<void, FixingError> publish_fixing(std::string_view index, Date date, double value);

    // --- single-curve valuation ---
    // The inputs a product's risk factors name, resolved.
    std::expected<ResolvedInputs, PricingError> resolve_inputs(const RiskFactors& factors) const;
    // Resolves what the product names, prices it with a fixing source that
    // records past misses, and refuses a value that projected a past reset
    // unless allow_projected_past_resets is set.
    template <Priceable Product>
    std::expected<ActiveReal, PricingError> npv(const Product& product) const;

    // --- rolling ---
    // An independent copy moved to `target`: curves re-expressed by `mode`,
    // resets of the rolled-over window fixed off today's projection curves.
    // With `read`, the keys a watched valuation of one call's trades noted
    // (CurveKeysRead), an item none of them reads that cannot roll (an FX vol
    // surface, a survival curve, an index's or an FX pair's window of
    // fixings) is left out of the rolled copy rather than refusing the roll:
    // a call never fails on data its trades do not read. Rate curves roll
    // wherever the target date is in range, so none is left out.
    std::expected<MarketContext, RollError> roll_to(Date target, RollMode mode,
                                                    const std::set<std::string>* read = nullptr) const;

    // --- watched scalars ---
    // Sets a label's finite value; the map is copied first when a clone shares it.
    std::expected<void, PinError> set_exogenous(std::string_view label, double value);

    // --- risk pass ---
    // A copy whose market inputs become inputs of the thread's active tape:
    // FX rates, watched scalars and fixings at once, curves and surfaces on
    // their first resolution. Needs an active recording.
    MarketContext arm() const;
    // arm() on this context itself, for a caller that owns a private copy
    // already: the copy is not paid twice.
    void arm_in_place();
    // The risk vector of a swept recording: curves, surfaces and stored
    // inputs in key order, ranked by input kind.
    std::expected<RiskVector, RiskError> collect_risk(const Tape& tape) const;
    // Completes `risk` (collected from the sweep of `output`) with a row of 0
    // for each pillar `output` reads of a curve whose contributions all
    // cancelled (a bought and a sold contract): a curve the valuation read
    // keeps its rows, and a curve nothing read stays out. The tape's reach
    // is walked only when some curve the recording resolved has no row.
    std::expected<void, RiskError> keep_cancelled_rows(Tape& tape, std::uint32_t output, RiskVector& risk) const;
    std::vector<std::pair<std::string, double>> exogenous_contributions(const Tape& tape) const;

    std::string debug() const;

private:
    std::expected<curves::SharedCurve, PricingError> triangulated_discount(const CollateralSpec& key) const;

    // Derived cross-key curves, rebuilt when a source or the book changes.
    TriangulatedCurveCache triangulated_cache_;
};

template <Priceable Product>
std::expected<ActiveReal, PricingError> MarketContext::npv(const Product& product) const {
    auto factors = product.risk_factors();
    if (!factors) return std::unexpected(std::move(factors.error()));
    auto resolved = resolve_inputs(*factors);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    RecordingFixingSource source(*fixings, resolved->discount->reference_date());
    auto value = product.npv_with(resolved->inputs(source));
    if (!value) return value;
    if (!allow_projected_past_resets) {
        if (auto miss = source.take_first_past_miss()) {
            return std::unexpected(miss->error());
        }
    }
    return value;
}

}  // namespace zadezozad::market
