#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <string>

#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/curve_recipes.hpp"

namespace zadezozad::py {

// The read-back row of one recipe pillar: plain texts, so rows compare and
// hash the same way in every process.
struct PyRecipePillar {
    std::string kind;
    std::string curve_id;
    std::string locator;
    bool whole_strip = false;
    std::optional<std::string> index;       // the projection index of a projection row
    std::optional<std::string> window_end;  // "YYYY-MM-DD" on step pillars

    static PyRecipePillar from_pillar(const recipes::RecipePillar& pillar, std::optional<std::string> index);
    std::uint64_t stable_hash() const;
    friend bool operator==(const PyRecipePillar&, const PyRecipePillar&) = default;
};

// A copy of the book of a CurveRecipes argument; None gives an empty book
// (the built-in recipes only). Another object raises TypeError naming
// "recipes".
recipes::CurveRecipes curve_recipes_arg(nanobind::handle obj);

}  // namespace zadezozad::py
