#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::recipes {

// Where a pillar sits: a tenor from the curve's reference date, or a date.
using PillarLocator = std::variant<time::Period, Date>;

// One quoted instrument of a recipe, named by its pillar kind ("OIS", "IRS",
// "FxSwap", ...) and a template code; quotes arrive at calibration time.
struct RecipePillar {
    std::string kind;
    std::string curve_id;
    PillarLocator locator;
    bool whole_strip = false;
    std::optional<Date> window_end;

    static RecipePillar dated(std::string kind, std::string curve_id, Date date);
    static RecipePillar tenor_years(std::string kind, std::string curve_id, std::int32_t years);

    std::string debug() const;
    friend bool operator==(const RecipePillar&, const RecipePillar&) = default;
};

// How an index projects: off the recipe's own discount curve, or from a
// forward curve bootstrapped from pillars of its own.
struct TelescopingSource {
    friend bool operator==(const TelescopingSource&, const TelescopingSource&) = default;
};
using ProjectionSource = std::variant<TelescopingSource, std::vector<RecipePillar>>;

struct ProjectionTopologyEntry {
    std::string index;
    bool own_forward;
    friend bool operator==(const ProjectionTopologyEntry&, const ProjectionTopologyEntry&) = default;
};

// The quoted instruments that build the curves of one collateral key. A
// triangulated recipe derives a cross key's discount curve through a hub
// currency and carries no pillars of its own.
struct CurveRecipe {
    std::string currency;
    std::vector<RecipePillar> discount;
    std::map<std::string, ProjectionSource, std::less<>> projection;  // by index text, bytewise
    std::optional<std::string> triangulated;

    static CurveRecipe for_currency(std::string currency);

    CurveRecipe with_discount_pillar(std::string kind, std::string curve_id, std::int32_t years) &&;
    // Replaces whatever source the index had; its pillars are dropped.
    CurveRecipe with_telescoping_projection(std::string index) &&;
    // A telescoping index stays telescoping: the pillar is not added.
    CurveRecipe with_projection_pillar(std::string index, std::string kind, std::string curve_id,
                                       std::int32_t years) &&;

    std::vector<ProjectionTopologyEntry> projection_topology() const;

    std::string debug() const;
    friend bool operator==(const CurveRecipe&, const CurveRecipe&) = default;
};

}  // namespace zadezozad::recipes
