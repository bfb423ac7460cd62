#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/active_real.hpp"
#include "curves/credit/base_correlation_curve.hpp"
#include "curves/credit/default_term_structure.hpp"
#include "curves/yield_curve.hpp"
#include "market/armed_overlay.hpp"
#include "market/market_input_id.hpp"
#include "market/pricing_error.hpp"
#include "market/risk_factors.hpp"
#include "market/text_map.hpp"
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

// The two currencies of a pair in market quoting order, upper-cased: the
// order of their spot-convention row, else bytewise.
std::pair<std::string, std::string> normalize_fx_pair(std::string_view a, std::string_view b);

// Everything a valuation sees, by key. A context is a plain value: copying it
// copies hash tables of handles and shares every curve, so clones are cheap
// and a write to one never reaches another. Resolution hands out shared
// handles, or, on an armed context, private copies registered once on the
// thread's recording tape.
class MarketContext {
public:
    explicit MarketContext(Date valuation_date);

    Date valuation_date;
    CollateralMap<curves::SharedCurve> discount;
    TextMap<curves::SharedCurve> projection;
    TextMap<RepoEntry> repo;
    TextMap<SharedInflationCurve> inflation;
    TextMap<curves::SharedCurve> security_spreads;
    std::shared_ptr<TextMap<ActiveReal>> exogenous;  // copied before a write while shared
    CreditRegistry credit;
    ModelAssignments model;
    bool single_curve = false;
    bool allow_projected_past_resets = false;
    std::shared_ptr<const recipes::CurveRecipes> recipes;
    std::vector<JacobianKey> jacobian_keys;
    std::uint64_t jacobian_anon_seq = 0;
    CollateralMap<std::vector<std::string>> telescoping_by_key;
    std::shared_ptr<ArmedOverlay> overlay;

    // --- curves ---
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
    void pin_discount_arc(CollateralSpec key, curves::SharedCurve curve);

    // --- credit and inflation ---
    std::expected<curves::SharedDefaultCurve, PricingError> resolve_credit_entity(std::string_view entity) const;
    std::expected<std::optional<curves::SharedDefaultCurve>, PricingError> resolve_credit(
        std::optional<std::string_view> entity) const;
    std::expected<std::optional<double>, PricingError> resolve_view_recovery(const RiskFactors& factors) const;
    std::expected<const curves::BaseCorrelationCurve*, PricingError> resolve_view_correlation(
        const RiskFactors& factors) const;
    std::expected<SharedInflationCurve, PricingError> resolve_inflation(std::string_view index) const;

    // --- watched scalars ---
    // Sets a label's value; the map is copied first when a clone shares it.
    void set_exogenous(std::string_view label, double value);

    // --- risk pass ---
    // A copy whose market inputs become inputs of the thread's active tape:
    // FX rates, watched scalars and fixings at once, curves and surfaces on
    // their first resolution. Needs an active recording.
    MarketContext arm() const;
    // The risk vector of a swept recording: curves, surfaces and stored
    // inputs in key order, ranked by input kind.
    std::expected<RiskVector, RiskError> collect_risk(const Tape& tape) const;
    std::vector<std::pair<std::string, double>> exogenous_contributions(const Tape& tape) const;

    std::string debug() const;
};

}  // namespace zadezozad::market
