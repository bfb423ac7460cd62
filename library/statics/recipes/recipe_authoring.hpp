#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/pillar_quote.hpp"
#include "statics/time/date.hpp"

// Writing recipes without quotes: each operation returns a new recipe with
// pillars appended or a discount shape replaced, and leaves its input alone.
// Template codes are looked up in the registry so that a pillar's kind is the
// quote family its template declares, and IMM labels and meeting ordinals are
// resolved to exact dates here, once, so a stored recipe never needs the
// valuation date again.
namespace zadezozad::recipes::authoring {

struct AuthoringError {
    std::string text;
    std::string display() const { return text; }
};

template <class T>
using Authored = std::expected<T, AuthoringError>;

// The nth seeded meeting after the valuation date, a seeded meeting date, or
// an explicit window taken verbatim.
struct MeetingWindow {
    Date start;
    Date end;
};
using MeetingLocator = std::variant<std::uint64_t, Date, MeetingWindow>;

// A tenor or date pillar of that kind; a contract label is first resolved to
// the third Wednesday under the template's futures cycle.
Authored<RecipePillar> pillar_for(std::string_view kind, std::string_view code, const AuthoredLocator& locator);

// Discount pillars of the template's family, in order. A meeting-OIS template
// is refused here: its pillars are windows (with_meeting_discount).
Authored<CurveRecipe> with_discount(const CurveRecipe& recipe, std::string_view code,
                                    std::span<const AuthoredLocator> locators);

// Inter-meeting window pillars of a meeting-OIS template.
Authored<CurveRecipe> with_meeting_discount(const CurveRecipe& recipe, std::string_view code,
                                            std::span<const MeetingLocator> locators, std::optional<Date> as_of);

// Turn windows at the named period's boundaries in (as_of, as_of + through].
Authored<CurveRecipe> with_named_turns(const CurveRecipe& recipe, std::string_view spec,
                                       std::optional<std::string_view> through, std::optional<Date> as_of);
Authored<CurveRecipe> with_turn_windows(const CurveRecipe& recipe, std::span<const MeetingWindow> windows);

Authored<CurveRecipe> with_projection(const CurveRecipe& recipe, std::string_view index, std::string_view code,
                                      std::span<const AuthoredLocator> locators);
Authored<CurveRecipe> with_discount_strip(const CurveRecipe& recipe, std::string_view code,
                                          std::span<const std::string> tenors);
Authored<CurveRecipe> with_fx_implied_discount(const CurveRecipe& recipe, std::string_view pair,
                                               std::span<const std::string> tenors);
Authored<CurveRecipe> with_fixed_float_xccy_discount(const CurveRecipe& recipe, std::string_view code,
                                                     std::span<const std::string> tenors);
Authored<CurveRecipe> with_triangulated_discount(const CurveRecipe& recipe, std::string_view via);

}  // namespace zadezozad::recipes::authoring
