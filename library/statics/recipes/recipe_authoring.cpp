#include "statics/recipes/recipe_authoring.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/debug_quote.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/recipes/pillar_family.hpp"
#include "statics/templates/imm_contract.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/time/meeting_schedule.hpp"
#include "statics/time/turn_schedule.hpp"
#include "statics/templates/template_code_hint.hpp"

namespace zadezozad::recipes::authoring {
namespace {

std::unexpected<AuthoringError> refuse(std::string text) { return std::unexpected(AuthoringError{std::move(text)}); }

template <class E>
std::unexpected<AuthoringError> refuse_with(const E& error) {
    return refuse(error.display());
}

Authored<templates::AnyTemplate> template_of(std::string_view code) {
    auto found = templates::registry::lookup(code);
    if (!found) return refuse_with(found.error());
    if (!*found) return refuse(templates::registry::unknown_code_message(code));
    return std::move(**found);
}

Authored<std::string> family_of(std::string_view code) {
    auto family = inferred_family(code);
    if (!family) return refuse_with(family.error());
    return std::string(*family);
}

Authored<std::vector<time::Period>> tenors_of(std::span<const std::string> texts) {
    std::vector<time::Period> tenors;
    tenors.reserve(texts.size());
    for (const std::string& text : texts) {
        auto tenor = time::Period::from_str(text);
        if (!tenor) return refuse_with(tenor.error());
        tenors.push_back(*tenor);
    }
    return tenors;
}

RecipePillar windowed(std::string kind, std::string code, Date start, Date end) {
    return RecipePillar{std::move(kind), std::move(code), PillarLocator{start}, false, end};
}

// Dates in the texts below print as YYYY-MM-DD, central banks by name.
Authored<std::pair<Date, Date>> meeting_window(const MeetingLocator& locator,
                                               const std::optional<time::MeetingDateSchedule>& schedule,
                                               const time::CentralBank& bank, std::optional<Date> as_of) {
    const auto needs_schedule = [&](std::string_view what) {
        return refuse(fmt::format("{} needs a seeded meeting schedule, and central bank {} has none — pass explicit "
                                  "(start, end) window pairs instead",
                                  what, bank.to_string()));
    };
    if (const auto* window = std::get_if<MeetingWindow>(&locator)) {
        if (!(window->start < window->end)) {
            return refuse(fmt::format("degenerate meeting window [{}, {}]: end must be after start",
                                      window->start.to_string(), window->end.to_string()));
        }
        return std::pair{window->start, window->end};
    }
    if (const auto* ordinal = std::get_if<std::uint64_t>(&locator)) {
        if (!schedule) return needs_schedule("an ordinal meeting locator");
        if (!as_of) {
            return refuse(
                "ordinal meeting locators resolve from a valuation date — pass as_of= (e.g. discount(tpl, [1, 2], "
                "as_of=vd))");
        }
        if (*ordinal == 0) return refuse("meeting ordinals are 1-based (1 = the first seeded meeting after as_of)");
        std::vector<Date> upcoming;
        for (const auto& knot : schedule->knots()) {
            if (*as_of < knot.date) upcoming.push_back(knot.date);
        }
        // The window needs the nth meeting and the one after it; comparing
        // with n rather than n + 1 keeps the largest ordinal from overflowing.
        if (*ordinal >= upcoming.size()) {
            return refuse(fmt::format("meeting ordinal {} exhausts {}'s seeded schedule ({} upcoming meetings after {})",
                                      *ordinal, bank.to_string(), upcoming.size(), as_of->to_string()));
        }
        return std::pair{upcoming[*ordinal - 1], upcoming[*ordinal]};
    }
    const Date date = std::get<Date>(locator);
    if (!schedule) return needs_schedule("a meeting-date locator");
    const auto& knots = schedule->knots();
    const auto it = std::find_if(knots.begin(), knots.end(), [&](const auto& k) { return k.date == date; });
    if (it == knots.end()) {
        return refuse(fmt::format(
            "{} is not a seeded {} meeting date — pass an explicit (start, end) window pair for an off-schedule window",
            date.to_string(), bank.to_string()));
    }
    if (std::next(it) == knots.end()) {
        return refuse(fmt::format("meeting {} is the last seeded {} meeting — its inter-meeting window is unbounded; "
                                  "pass an explicit (start, end) window pair",
                                  date.to_string(), bank.to_string()));
    }
    return std::pair{date, std::next(it)->date};
}

Authored<const RecipePillar*> first_meeting_pillar(const CurveRecipe& recipe) {
    for (const RecipePillar& pillar : recipe.discount) {
        if (pillar.kind == "MeetingOis") return &pillar;
    }
    return refuse(
        "turns() takes its conventions from the recipe's meeting-OIS template — declare meeting pillars first "
        "(discount(<meeting-OIS template>, ...))");
}

}  // namespace

Authored<RecipePillar> pillar_for(std::string_view kind, std::string_view code, const AuthoredLocator& locator) {
    if (const auto* label = std::get_if<ImmLabel>(&locator)) {
        auto date = templates::imm_contract_date(code, label->text);
        if (!date) return refuse_with(date.error());
        return RecipePillar::dated(std::string(kind), std::string(code), *date);
    }
    PillarLocator at = std::holds_alternative<Date>(locator) ? PillarLocator{std::get<Date>(locator)}
                                                               : PillarLocator{std::get<time::Period>(locator)};
    return RecipePillar{std::string(kind), std::string(code), at, false, std::nullopt};
}

Authored<CurveRecipe> with_discount(const CurveRecipe& recipe, std::string_view code,
                                    std::span<const AuthoredLocator> locators) {
    auto kind = family_of(code);
    if (!kind) return std::unexpected(kind.error());
    CurveRecipe out = recipe;
    for (const AuthoredLocator& locator : locators) {
        auto pillar = pillar_for(*kind, code, locator);
        if (!pillar) return std::unexpected(pillar.error());
        out.discount.push_back(std::move(*pillar));
    }
    return out;
}

Authored<CurveRecipe> with_meeting_discount(const CurveRecipe& recipe, std::string_view code,
                                            std::span<const MeetingLocator> locators, std::optional<Date> as_of) {
    auto found = template_of(code);
    if (!found) return std::unexpected(found.error());
    const auto* meeting = std::get_if<templates::MeetingOisTemplate>(&*found);
    if (!meeting) return refuse(fmt::format("template {} is not a meeting-OIS template", code));
    const auto schedule = time::MeetingDateSchedule::seeded(meeting->bank);
    CurveRecipe out = recipe;
    for (const MeetingLocator& locator : locators) {
        auto window = meeting_window(locator, schedule, meeting->bank, as_of);
        if (!window) return std::unexpected(window.error());
        out.discount.push_back(windowed("MeetingOis", std::string(code), window->first, window->second));
    }
    return out;
}

Authored<CurveRecipe> with_named_turns(const CurveRecipe& recipe, std::string_view spec,
                                       std::optional<std::string_view> through, std::optional<Date> as_of) {
    auto anchor = first_meeting_pillar(recipe);
    if (!anchor) return std::unexpected(anchor.error());
    const std::string code = (*anchor)->curve_id;
    auto period = time::TurnPeriod::from_str(spec);
    if (!period) return refuse(fmt::format("{} (or pass explicit (start, end) window pairs)", period.error().display()));
    if (!as_of) return refuse("a named turn spec needs as_of= (the valuation date)");
    if (!through) return refuse("a named turn spec needs through= (a tenor bounding the horizon, e.g. \"2Y\")");
    auto horizon_tenor = time::Period::from_str(*through);
    if (!horizon_tenor) return refuse_with(horizon_tenor.error());
    auto found = template_of(code);
    if (!found) return std::unexpected(found.error());
    const auto* meeting = std::get_if<templates::MeetingOisTemplate>(&*found);
    if (!meeting) return refuse(fmt::format("template {} is not a meeting-OIS template", code));
    auto horizon = meeting->calendar->advance(*as_of, horizon_tenor->multiplier(), horizon_tenor->unit(),
                                              time::BusinessDayConvention::ModifiedFollowing, false);
    if (!horizon) return refuse_with(horizon.error());
    CurveRecipe out = recipe;
    // The schedule is named: a range-for over knots() of a temporary would read
    // the vector after the schedule is destroyed.
    const time::TurnSchedule schedule(*period, *as_of, *horizon);
    for (const auto& knot : schedule.knots()) {
        auto next = knot.date.add_days(1);
        if (!next) return refuse_with(next.error());
        out.discount.push_back(windowed("Turn", code, knot.date, *next));
    }
    return out;
}

Authored<CurveRecipe> with_turn_windows(const CurveRecipe& recipe, std::span<const MeetingWindow> windows) {
    auto anchor = first_meeting_pillar(recipe);
    if (!anchor) return std::unexpected(anchor.error());
    const std::string code = (*anchor)->curve_id;
    CurveRecipe out = recipe;
    for (const MeetingWindow& window : windows) {
        if (!(window.start < window.end)) {
            return refuse(fmt::format("degenerate turn window [{}, {}]: end must be after start",
                                      window.start.to_string(), window.end.to_string()));
        }
        out.discount.push_back(windowed("Turn", code, window.start, window.end));
    }
    return out;
}

Authored<CurveRecipe> with_projection(const CurveRecipe& recipe, std::string_view index, std::string_view code,
                                      std::span<const AuthoredLocator> locators) {
    auto kind = family_of(code);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == "RateFuture") {
        auto found = template_of(code);
        if (!found) return std::unexpected(found.error());
        const auto& future = std::get<templates::FutureTemplate>(*found);
        // Index texts meet through the fixing key: "USD-SOFR" and "SOFR" name
        // one curve, while the EURIBOR tenors share a name but not a key.
        if (indices::registry::canonical_fixing_key(future.index_code) !=
            indices::registry::canonical_fixing_key(index)) {
            return refuse(fmt::format("futures template {} underlies index {}, not the declared projection index {}",
                                      code, core::debug_quote(future.index_name), core::debug_quote(index)));
        }
    }
    if (*kind == "TenorBasis") {
        auto found = template_of(code);
        if (!found) return std::unexpected(found.error());
        const auto& basis = std::get<templates::TenorBasisTemplate>(*found);
        // A basis quote pins the curve of one of its legs' indices, the other
        // leg's curve read: under any other index it would pin nothing.
        const std::string key = indices::registry::canonical_fixing_key(index);
        if (key != indices::registry::canonical_fixing_key(basis.first_leg.index_code) &&
            key != indices::registry::canonical_fixing_key(basis.second_leg.index_code)) {
            return refuse(fmt::format("tenor-basis template {} fixes on {} and {}, not on the declared projection "
                                      "index {}: a basis pillar builds the curve of one of its legs",
                                      code, basis.first_leg.index_code, basis.second_leg.index_code,
                                      core::debug_quote(index)));
        }
    }
    if (*kind == "MeetingOis") {
        return refuse(fmt::format("meeting pillars are discount-side only ({} shapes the own-currency step short "
                                  "end); a self-discounting RFR projects off the stepped discount curve via "
                                  "self_discounting(index)",
                                  code));
    }
    std::vector<RecipePillar> pillars;
    pillars.reserve(locators.size());
    for (const AuthoredLocator& locator : locators) {
        auto pillar = pillar_for(*kind, code, locator);
        if (!pillar) return std::unexpected(pillar.error());
        pillars.push_back(std::move(*pillar));
    }
    CurveRecipe out = recipe;
    if (pillars.empty()) return out;
    auto [it, inserted] = out.projection.try_emplace(std::string(index), std::vector<RecipePillar>{});
    if (auto* own = std::get_if<std::vector<RecipePillar>>(&it->second)) {
        own->insert(own->end(), std::make_move_iterator(pillars.begin()), std::make_move_iterator(pillars.end()));
    }
    return out;
}

Authored<CurveRecipe> with_discount_strip(const CurveRecipe& recipe, std::string_view code,
                                          std::span<const std::string> tenors) {
    auto kind = family_of(code);
    if (!kind) return std::unexpected(kind.error());
    auto periods = tenors_of(tenors);
    if (!periods) return std::unexpected(periods.error());
    CurveRecipe out = recipe;
    for (const time::Period& tenor : *periods) {
        out.discount.push_back(RecipePillar{*kind, std::string(code), PillarLocator{tenor}, true, std::nullopt});
    }
    return out;
}

namespace {

Authored<CurveRecipe> replaced_discount(const CurveRecipe& recipe, std::string_view kind, std::string_view curve_id,
                                        std::span<const std::string> tenors) {
    auto periods = tenors_of(tenors);
    if (!periods) return std::unexpected(periods.error());
    CurveRecipe out = recipe;
    out.discount.clear();
    for (const time::Period& tenor : *periods) {
        out.discount.push_back(
            RecipePillar{std::string(kind), std::string(curve_id), PillarLocator{tenor}, false, std::nullopt});
    }
    return out;
}

}  // namespace

Authored<CurveRecipe> with_fx_implied_discount(const CurveRecipe& recipe, std::string_view pair,
                                               std::span<const std::string> tenors) {
    return replaced_discount(recipe, "FxForward", pair, tenors);
}

Authored<CurveRecipe> with_fixed_float_xccy_discount(const CurveRecipe& recipe, std::string_view code,
                                                     std::span<const std::string> tenors) {
    auto found = template_of(code);
    if (!found) return std::unexpected(found.error());
    if (!std::holds_alternative<templates::XccySwapTemplate>(*found)) {
        return refuse(
            fmt::format("fixed_float_xccy_discount needs a cross-currency swap template, and {} is not one", code));
    }
    return replaced_discount(recipe, "FixedFloatXccy", code, tenors);
}

Authored<CurveRecipe> with_triangulated_discount(const CurveRecipe& recipe, std::string_view via) {
    if (via == recipe.currency) {
        return refuse(fmt::format("triangulated_discount(via={}) degenerates: via equals the recipe currency — use the "
                                  "direct cross routes (FX-swap / FixedFloatXccy) for a directly-quoted pair",
                                  core::debug_quote(via)));
    }
    if (!recipe.projection.empty()) {
        return refuse(
            "a triangulated recipe is projection-free — an index projects off its own-currency curves; only "
            "discounting varies by collateral");
    }
    CurveRecipe out = recipe;
    out.discount.clear();
    out.triangulated = std::string(via);
    return out;
}

}  // namespace zadezozad::recipes::authoring
