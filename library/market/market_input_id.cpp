/*
 * Turns market input identities and risk read-back errors into text, and finds the curve pillar
 * behind a knot row. The debug forms nest: an input's text embeds that of its curve, pair or
 * surface, and an error's text embeds that of the curve or surface it concerns. Text fields go
 * through the shared quoting helper there, while the display forms put them into a sentence as
 * they are.
 */
#include "market/market_input_id.hpp"

#include <fmt/format.h>

#include <array>

#include "core/debug_quote.hpp"

namespace zadezozad::market {

namespace {

// Merges several lambdas into one callable by inheriting each one's call operator, so std::visit
// picks the lambda matching the held alternative. An alternative that no lambda accepts fails to
// compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Indexed by the numeric value of CurveId::Kind, so the names must stay in the enum's order: Repo
// is 3 and reads the fourth entry.
constexpr std::array<std::string_view, 6> kCurveKinds{"Discount", "Projection",     "Credit",
                                                      "Repo",     "SecuritySpread", "Inflation"};

}  // namespace

std::string CurveId::debug() const {
    const std::string_view name = kCurveKinds[static_cast<std::size_t>(kind)];
    // A discount curve is identified by its collateral and leaves the name empty, so it has to
    // branch off before the name is printed.
    if (kind == Kind::Discount) return fmt::format("{}({})", name, collateral.debug());
    return fmt::format("{}({})", name, core::debug_quote(this->name));
}

std::string FxPair::debug() const {
    return fmt::format("FxPair {{ base: {}, quote: {} }}", core::debug_quote(base), core::debug_quote(quote));
}

std::string VolSurfaceId::to_string() const {
    switch (kind) {
        case Kind::Swaption: return fmt::format("{} swaption vol", currency);
        case Kind::BondYield: return fmt::format("{} bond yield vol", currency);
        case Kind::FxDelta: return fmt::format("{}{} fx vol", pair.base, pair.quote);
    }
    // Reached only when kind holds none of the listed values; an enumerator added without a case
    // would print as empty text.
    return {};
}

std::string VolSurfaceId::debug() const {
    switch (kind) {
        case Kind::Swaption: return fmt::format("Swaption {{ currency: {} }}", core::debug_quote(currency));
        case Kind::BondYield: return fmt::format("BondYield {{ currency: {} }}", core::debug_quote(currency));
        case Kind::FxDelta: return fmt::format("FxDelta {{ pair: {} }}", pair.debug());
    }
    return {};
}

// Second half of curve_pillar(), which has already ruled out a plain pillar row. The pointer is
// borrowed from the knot's shared pillar, so it must not outlive the last holder of that pillar.
// It is null for other inputs and for a knot holding no pillar.
const MarketInputId::CurvePillar* MarketInputId::knot_pillar() const {
    if (const auto* knot = std::get_if<MeetingKnot>(&value)) return knot->pillar.get();
    if (const auto* knot = std::get_if<TurnKnot>(&value)) return knot->pillar.get();
    return nullptr;
}

// The text is not a unique key: a pillar's origin and a knot's underlying pillar are left out, so
// two ids that compare unequal can print the same.
std::string MarketInputId::debug() const {
    return std::visit(
        Overloaded{
            [](const CurvePillar& p) {
                return fmt::format("CurvePillar {{ date: {}, node: {}, curve: {} }}", p.date.to_string(), p.node,
                                   p.curve.debug());
            },
            [](const MeetingKnot& k) { return fmt::format("MeetingKnot({})", k.meeting.debug()); },
            [](const TurnKnot& k) { return fmt::format("TurnKnot({})", k.date.to_string()); },
            [](const FxSpot& s) { return fmt::format("FxSpot({})", s.pair.debug()); },
            [](const ScenarioShock& s) { return fmt::format("ScenarioShock({})", core::debug_quote(s.label)); },
            [](const VolNode& n) {
                return fmt::format("VolNode {{ surface: {}, i: {}, j: {} }}", n.surface.debug(), n.row, n.column);
            },
            [](const Exogenous& e) { return fmt::format("Exogenous({})", core::debug_quote(e.label)); },
            [](const Fixing& f) {
                return fmt::format("Fixing {{ index: {}, date: {} }}", core::debug_quote(f.index), f.date.to_string());
            },
        },
        value);
}

// Reads only the fields that belong to the kind: curve and reason, curve alone, or surface alone.
std::string RiskError::display() const {
    switch (kind) {
        case Kind::NonDifferentiableCurve:
            return fmt::format("pinned curve {} cannot report pillar risk: {}", curve.debug(), reason);
        case Kind::UnregisteredCurve:
            return fmt::format(
                "pinned curve {} has unregistered pillars \u2014 register its pillars as tape inputs before pinning, or "
                "its risk reads as zero",
                curve.debug());
        case Kind::UnregisteredVolSurface:
            return fmt::format(
                "pinned {} surface has unregistered nodes \u2014 register its nodes as tape inputs before pinning (or "
                "resolve it through an armed context, which registers on first touch), or its vega reads as zero",
                surface.to_string());
    }
    return {};
}

std::string RiskError::debug() const {
    switch (kind) {
        case Kind::NonDifferentiableCurve:
            return fmt::format("NonDifferentiableCurve({}, {})", curve.debug(), core::debug_quote(reason));
        case Kind::UnregisteredCurve: return fmt::format("UnregisteredCurve({})", curve.debug());
        case Kind::UnregisteredVolSurface: return fmt::format("UnregisteredVolSurface({})", surface.debug());
    }
    return {};
}

}  // namespace zadezozad::market
