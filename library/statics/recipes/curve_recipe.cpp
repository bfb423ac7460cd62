#include "statics/recipes/curve_recipe.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"

namespace zadezozad::recipes {

namespace {

std::string debug_locator(const PillarLocator& locator) {
    if (const auto* tenor = std::get_if<time::Period>(&locator)) return fmt::format("Tenor({})", tenor->debug());
    return fmt::format("Date({})", std::get<Date>(locator).to_string());
}

std::string debug_pillars(const std::vector<RecipePillar>& pillars) {
    std::string out = "[";
    for (std::size_t i = 0; i < pillars.size(); ++i) {
        if (i) out += ", ";
        out += pillars[i].debug();
    }
    return out + "]";
}

std::string debug_source(const ProjectionSource& source) {
    if (std::holds_alternative<TelescopingSource>(source)) return "Discount";
    return fmt::format("Pillars({})", debug_pillars(std::get<std::vector<RecipePillar>>(source)));
}

}  // namespace

RecipePillar RecipePillar::dated(std::string kind, std::string curve_id, Date date) {
    return {std::move(kind), std::move(curve_id), date, false, std::nullopt};
}

RecipePillar RecipePillar::tenor_years(std::string kind, std::string curve_id, std::int32_t years) {
    return {std::move(kind), std::move(curve_id), time::Period(years, time::PeriodEnum::Year), false, std::nullopt};
}

std::string RecipePillar::debug() const {
    return fmt::format("RecipePillar {{ kind: {}, curve_id: {}, locator: {}, whole_strip: {}, window_end: {} }}",
                       core::debug_quote(kind), core::debug_quote(curve_id), debug_locator(locator), whole_strip,
                       window_end ? fmt::format("Some({})", window_end->to_string()) : std::string("None"));
}

CurveRecipe CurveRecipe::for_currency(std::string currency) {
    CurveRecipe recipe;
    recipe.currency = std::move(currency);
    return recipe;
}

CurveRecipe CurveRecipe::with_discount_pillar(std::string kind, std::string curve_id, std::int32_t years) && {
    discount.push_back(RecipePillar::tenor_years(std::move(kind), std::move(curve_id), years));
    return std::move(*this);
}

CurveRecipe CurveRecipe::with_telescoping_projection(std::string index) && {
    projection.insert_or_assign(std::move(index), TelescopingSource{});
    return std::move(*this);
}

CurveRecipe CurveRecipe::with_projection_pillar(std::string index, std::string kind, std::string curve_id,
                                                std::int32_t years) && {
    auto [it, inserted] = projection.try_emplace(std::move(index), std::vector<RecipePillar>{});
    if (auto* pillars = std::get_if<std::vector<RecipePillar>>(&it->second)) {
        pillars->push_back(RecipePillar::tenor_years(std::move(kind), std::move(curve_id), years));
    }
    return std::move(*this);
}

std::vector<ProjectionTopologyEntry> CurveRecipe::projection_topology() const {
    std::vector<ProjectionTopologyEntry> entries;
    entries.reserve(projection.size());
    for (const auto& [index, source] : projection) {
        entries.push_back({index, std::holds_alternative<std::vector<RecipePillar>>(source)});
    }
    return entries;
}

std::string CurveRecipe::debug() const {
    std::string map = "{";
    bool first = true;
    for (const auto& [index, source] : projection) {
        if (!first) map += ", ";
        first = false;
        map += fmt::format("{}: {}", core::debug_quote(index), debug_source(source));
    }
    map += "}";
    return fmt::format("CurveRecipe {{ currency: {}, discount: {}, projection: {}, triangulated: {} }}",
                       core::debug_quote(currency), debug_pillars(discount), map,
                       triangulated ? fmt::format("Some({})", core::debug_quote(*triangulated)) : std::string("None"));
}

}  // namespace zadezozad::recipes
