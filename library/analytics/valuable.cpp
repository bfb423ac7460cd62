/*
 * Turns forward passes into plain numbers and runs a container split into groups, each valued on
 * its own rolled context. The split goes through group_parts, which makes one part per context;
 * forward_in_groups values the parts in order and joined_groups merges the results. What ties the
 * steps together is the index g: contexts, parts and passes must stay in the same order, and
 * group_of maps a trade's booking position to that index.
 */
#include "analytics/valuable.hpp"

#include <fmt/format.h>

#include "market/finite_valuation.hpp"

namespace zadezozad::analytics {

std::expected<time::Currency, PositionError> currency(std::string_view text) {
    auto parsed = time::Currency::from_str(text);
    if (!parsed) return std::unexpected(PositionError::with_text(PositionError::Kind::Currency, text));
    return *parsed;
}

std::expected<std::pair<double, std::vector<std::pair<TradeId, double>>>, PositionError> forward_values(
    const Valuable& container, const market::MarketContext& ctx) {
    auto pass = container.forward(ctx);
    if (!pass) return std::unexpected(std::move(pass.error()));
    return plain_values(std::move(*pass));
}

std::pair<std::expected<std::pair<double, std::vector<std::pair<TradeId, double>>>, PositionError>,
          std::set<std::string>>
forward_values_reading(const Valuable& container, const market::MarketContext& ctx) {
    market::MarketContext watched = ctx;
    // The record is set on the copy, so the caller's context keeps the one it had. Keys are read
    // out only once the pass has ended.
    watched.keys_read = std::make_shared<market::CurveKeysRead>();
    auto pass = forward_values(container, watched);
    return {std::move(pass), watched.keys_read->keys()};
}

std::pair<double, std::vector<std::pair<TradeId, double>>> plain_values(ForwardPass pass) {
    std::vector<std::pair<TradeId, double>> rows;
    rows.reserve(pass.rows.size());
    for (auto& row : pass.rows) rows.emplace_back(std::move(row.trade_id), row.npv_base.value());
    return std::pair{pass.total.value(), std::move(rows)};
}

GroupParts group_parts(const Valuable& container, const RolledGroups& groups) {
    GroupParts out;
    // With one context there is nothing to split and group_of may be empty. The container is then
    // borrowed, not owned, so it must outlive the returned parts.
    if (groups.contexts.size() <= 1) {
        out.parts.push_back(&container);
        return out;
    }
    for (std::uint32_t g = 0; g < groups.contexts.size(); ++g) {
        // The raw pointer aims at the part itself, not at its slot in `owned`, so it stays valid
        // as that vector grows.
        out.parts.push_back(out.owned.emplace_back(container.group_part(groups.group_of, g)).get());
    }
    return out;
}

RolledGroups regrouped(std::span<const std::uint32_t> group_of, std::vector<RolledGroups> by_group) {
    if (by_group.size() == 1) return std::move(by_group.front());
    RolledGroups out;
    std::vector<std::uint32_t> first(by_group.size(), 0);
    for (std::size_t g = 0; g < by_group.size(); ++g) {
        // Where group g's contexts start in the flat list: groups of 2, 1 and 3 contexts start at
        // 0, 2 and 3.
        first[g] = static_cast<std::uint32_t>(out.contexts.size());
        for (auto& ctx : by_group[g].contexts) out.contexts.push_back(std::move(ctx));
    }
    if (out.contexts.size() == 1) return out;
    std::vector<std::size_t> seen(by_group.size(), 0);
    out.group_of.reserve(group_of.size());
    for (const std::uint32_t g : group_of) {
        const auto& inner = by_group[g].group_of;
        // k is the trade's position within its outer group, which is how the inner group_of is
        // indexed. With group_of 0, 1, 0, where group 0 splits by 0, 1 and group 1 stays whole,
        // first is 0, 2 and the result is 0, 2, 1.
        const std::size_t k = seen[g]++;
        out.group_of.push_back(first[g] + (inner.empty() ? 0 : inner[k]));
    }
    return out;
}

std::expected<ForwardPass, PositionError> forward_in_groups(const Valuable& container, const RolledGroups& groups) {
    return forward_in_groups(group_parts(container, groups), groups);
}

std::expected<ForwardPass, PositionError> forward_in_groups(const GroupParts& parts, const RolledGroups& groups) {
    std::vector<ForwardPass> passes;
    passes.reserve(parts.parts.size());
    for (std::size_t g = 0; g < parts.parts.size(); ++g) {
        auto part = parts.parts[g]->forward(groups.contexts[g]);
        if (!part) return std::unexpected(std::move(part.error()));
        passes.push_back(std::move(*part));
    }
    return joined_groups(std::move(passes), groups.group_of);
}

namespace {

// The groups' totals summed in group order.
ActiveReal groups_total(std::span<const ForwardPass> passes) {
    ActiveReal total(0.0);
    // The first total is taken as it is, not added to the starting zero, so a single group's total
    // passes through unchanged.
    for (std::size_t g = 0; g < passes.size(); ++g) total = g == 0 ? passes[g].total : total + passes[g].total;
    return total;
}

}  // namespace

ForwardPass joined_groups(std::vector<ForwardPass> passes, std::span<const std::uint32_t> group_of) {
    ForwardPass pass{groups_total(passes), {}};
    std::vector<std::vector<TradeAttribution>> rows;
    rows.reserve(passes.size());
    for (ForwardPass& part : passes) rows.push_back(std::move(part.rows));
    pass.rows = in_booking_order(group_of, std::move(rows));
    return pass;
}

std::pair<double, std::vector<std::pair<TradeId, double>>> plain_values(std::span<const ForwardPass> passes,
                                                                        std::span<const std::uint32_t> group_of) {
    std::vector<std::pair<TradeId, double>> rows;
    const auto add = [&](const TradeAttribution& row) { rows.emplace_back(row.trade_id, row.npv_base.value()); };
    // A lone pass is already in booking order, and its group_of may be empty, so walking that
    // would give no rows.
    if (passes.size() == 1) {
        rows.reserve(passes.front().rows.size());
        for (const TradeAttribution& row : passes.front().rows) add(row);
    } else {
        std::vector<std::size_t> next(passes.size(), 0);
        rows.reserve(group_of.size());
        for (const std::uint32_t g : group_of) {
            if (g < passes.size() && next[g] < passes[g].rows.size()) add(passes[g].rows[next[g]++]);
        }
    }
    return std::pair{groups_total(passes).value(), std::move(rows)};
}

// The value of `row` must not be finite, as the refusal is the error finite_valuation gives for
// it.
PositionError Valuable::refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const {
    return PositionError::pricing(
        market::finite_valuation(ctx, fmt::format("the risk to {}", row.id.debug()), row.value).error());
}

}  // namespace zadezozad::analytics
