#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "statics/recipes/collateral_key.hpp"
#include "statics/time/date.hpp"
#include "statics/time/knots.hpp"

namespace zadezozad::market {

// Which pinned curve a risk row belongs to.
struct CurveId {
    enum class Kind : std::uint8_t { Discount, Projection, Credit, Repo, SecuritySpread, Inflation };
    Kind kind;
    recipes::CollateralSpec collateral;  // Discount
    std::string name;                    // every other kind

    static CurveId discount(recipes::CollateralSpec key) { return {Kind::Discount, std::move(key), {}}; }
    static CurveId named(Kind kind, std::string name) { return {kind, {}, std::move(name)}; }

    std::string debug() const;  // Discount(CollateralSpec { .. }), Projection("SOFR")
    friend bool operator==(const CurveId&, const CurveId&) = default;
};

struct FxPair {
    std::string base;
    std::string quote;
    std::string debug() const;
    friend bool operator==(const FxPair&, const FxPair&) = default;
};

// Which volatility surface a risk row belongs to.
struct VolSurfaceId {
    enum class Kind : std::uint8_t { Swaption, BondYield, FxDelta };
    Kind kind;
    std::string currency;  // Swaption, BondYield
    FxPair pair;           // FxDelta

    std::string to_string() const;  // "USD swaption vol", "EURUSD fx vol"
    std::string debug() const;
    friend bool operator==(const VolSurfaceId&, const VolSurfaceId&) = default;
};

// The identity of one registered market input. The alternatives are in tag
// order; `rank` gives the order of a risk vector.
struct MarketInputId {
    struct CurvePillar {
        Date date;
        std::uint64_t node;
        CurveId curve;
        // The calibration's curve the pillar belongs to (none for a curve no
        // calibration solved): what a calibration's Jacobian joins on, so two
        // curves' pillars of one date and role never share its rows.
        std::uint64_t origin;
        friend bool operator==(const CurvePillar&, const CurvePillar&) = default;
    };
    // A knot row is a curve pillar's risk reported under what the pillar
    // stands for; `pillar` keeps the pillar itself, so the risk still joins
    // the Jacobian of the calibration that solved that curve. It is held
    // apart, shared by the row's copies, so a knot takes a risk row no more
    // room than a pillar does; two knots are equal when their pillars are.
    using KnotPillar = std::shared_ptr<const CurvePillar>;
    static bool same_pillar(const KnotPillar& a, const KnotPillar& b) { return a == b || (a && b && *a == *b); }
    struct MeetingKnot {
        time::MeetingId meeting;
        KnotPillar pillar;
        friend bool operator==(const MeetingKnot& a, const MeetingKnot& b) {
            return a.meeting == b.meeting && same_pillar(a.pillar, b.pillar);
        }
    };
    struct TurnKnot {
        Date date;
        KnotPillar pillar;
        friend bool operator==(const TurnKnot& a, const TurnKnot& b) {
            return a.date == b.date && same_pillar(a.pillar, b.pillar);
        }
    };
    struct FxSpot {
        FxPair pair;
        friend bool operator==(const FxSpot&, const FxSpot&) = default;
    };
    struct ScenarioShock {
        std::string label;
        friend bool operator==(const ScenarioShock&, const ScenarioShock&) = default;
    };
    struct VolNode {
        VolSurfaceId surface;
        std::uint64_t row;
        std::uint64_t column;
        friend bool operator==(const VolNode&, const VolNode&) = default;
    };
    struct Exogenous {
        std::string label;
        friend bool operator==(const Exogenous&, const Exogenous&) = default;
    };
    struct Fixing {
        std::string index;
        Date date;
        friend bool operator==(const Fixing&, const Fixing&) = default;
    };
    std::variant<CurvePillar, MeetingKnot, TurnKnot, FxSpot, ScenarioShock, VolNode, Exogenous, Fixing> value;

    std::size_t tag() const { return value.index(); }
    // Curve pillars, meeting knots, turn knots, FX spots, vol nodes, fixings,
    // scenario shocks, watched scalars. Inline: every risk row is sorted by it.
    int rank() const {
        constexpr std::array<int, 8> kRanks{0, 1, 2, 3, 6, 4, 7, 5};
        return kRanks[value.index()];
    }
    // The curve pillar whose risk the row carries: a pillar row's own, or the
    // one a meeting or turn knot stands on; none for every other input. The
    // pillar row, by far the most common, is answered inline.
    const CurvePillar* curve_pillar() const {
        if (const auto* pillar = std::get_if<CurvePillar>(&value)) return pillar;
        return knot_pillar();
    }
    std::string debug() const;
    friend bool operator==(const MarketInputId&, const MarketInputId&) = default;

private:
    const CurvePillar* knot_pillar() const;
};

// One sensitivity of a swept value to a market input; never exactly zero.
struct RiskRow {
    MarketInputId id;
    double value;
    friend bool operator==(const RiskRow&, const RiskRow&) = default;
};

using RiskVector = std::vector<RiskRow>;

// Why risk cannot be read back from an armed context.
struct RiskError {
    enum class Kind : std::uint8_t { NonDifferentiableCurve, UnregisteredCurve, UnregisteredVolSurface };
    Kind kind;
    CurveId curve;          // the two curve variants
    std::string reason;     // NonDifferentiableCurve: the curve's own text
    VolSurfaceId surface;   // UnregisteredVolSurface

    std::string display() const;
    std::string debug() const;
};

}  // namespace zadezozad::market
