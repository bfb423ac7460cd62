#include "curves/turn_nodes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zadezozad::curves {

namespace {

// Level: a pillar setting the level of the days before it (back to the
// node before it); TurnEnd: a turn's own pillar; SharedEnd: a pillar that
// ends a turn and another helper's quote alike; TurnStart and Tail: derived.
enum class Role : std::uint8_t { Anchor, Level, TurnEnd, SharedEnd, TurnStart, Tail };

struct Node {
    Date date;
    Role role;
};

std::string window_text(const TurnWindow& turn) {
    return fmt::format("the turn from {} to {}", turn.start.to_string(), turn.end.to_string());
}

// Dated by the turn's end, the pillar its quote solves.
CurveError refused(const TurnWindow& turn, std::string_view why) {
    CurveError error = CurveError::of(CurveError::Kind::InvalidInput, fmt::format("{} {}", window_text(turn), why));
    error.date = turn.end;
    return error;
}

// Terms of log DF(at) = log DF(from) - (t_at - t_from) x level, where the
// level is the flat forward between the nodes `low` and `high`.
DerivedNode on_level(const std::vector<Node>& nodes, std::size_t at, std::size_t from, std::size_t low,
                     std::size_t high) {
    const auto days = [&](std::size_t k) { return static_cast<double>(nodes[k].date - nodes[0].date); };
    const double c = (days(at) - days(from)) / (days(high) - days(low));
    DerivedNode derived{at, {}, 0, 0};
    const auto add = [&](std::size_t node, double weight) {
        if (node == 0) return;  // the anchor's log discount factor is 0
        for (auto& [k, w] : std::span(derived.held).first(derived.count)) {
            if (k == node) {
                w += weight;
                return;
            }
        }
        derived.held[derived.count++] = {node, weight};
    };
    add(from, 1.0);
    add(low, -c);
    add(high, c);
    return derived;
}

}  // namespace

std::expected<TurnNodes, CurveError> turn_nodes(Date reference, std::span<const Date> pillars,
                                                std::span<const TurnWindow> turns_in) {
    // By end: a calibration's helpers give them so, and only other orders are copied to sort.
    const auto by_end = [](const TurnWindow& a, const TurnWindow& b) { return a.end < b.end; };
    std::vector<TurnWindow> sorted_turns;
    std::span<const TurnWindow> turns = turns_in;
    if (!std::is_sorted(turns_in.begin(), turns_in.end(), by_end)) {
        sorted_turns.assign(turns_in.begin(), turns_in.end());
        std::stable_sort(sorted_turns.begin(), sorted_turns.end(), by_end);
        turns = sorted_turns;
    }
    std::vector<Node> nodes;
    nodes.reserve(pillars.size() + 2 * turns.size() + 2);
    nodes.push_back({reference, Role::Anchor});
    for (Date pillar : pillars) nodes.push_back({pillar, Role::Level});
    // The anchor and the pillars, ascending: searched by date until the turns'
    // starts join them.
    const std::size_t dated = nodes.size();
    const auto on_or_after = [&](Date date) {
        return std::lower_bound(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(dated), date,
                                [](const Node& n, Date d) { return n.date < d; });
    };
    for (std::size_t k = 0; k < turns.size(); ++k) {
        const TurnWindow& turn = turns[k];
        if (!(turn.start < turn.end)) return std::unexpected(refused(turn, "does not end after it starts"));
        if (turn.start < reference) {
            return std::unexpected(refused(turn, fmt::format("starts before the curve's reference date {}",
                                                             reference.to_string())));
        }
        const auto end = on_or_after(turn.end);
        if (end == nodes.begin() + static_cast<std::ptrdiff_t>(dated) || end == nodes.begin() || end->date != turn.end) return std::unexpected(refused(turn, "does not end on a pillar of the curve"));
        if (end->role == Role::TurnEnd || end->role == Role::SharedEnd) {
            return std::unexpected(refused(turn, "ends on the pillar of another turn"));
        }
        end->role = turn.shares_end ? Role::SharedEnd : Role::TurnEnd;
        if (k > 0 && turn.start < turns[k - 1].end) {
            return std::unexpected(refused(turn, fmt::format("overlaps {}", window_text(turns[k - 1]))));
        }
        if (const auto inside = std::upper_bound(pillars.begin(), pillars.end(), turn.start);
            inside != pillars.end() && *inside < turn.end) {
            return std::unexpected(refused(
                turn, fmt::format("holds the pillar {}: a turn's rate lies on its own days alone", inside->to_string())));
        }
    }
    // Turns overlap no other, so no two share a start: a start is on a node
    // only where it is the anchor or a pillar.
    for (const TurnWindow& turn : turns) {
        const auto at = on_or_after(turn.start);
        const bool on_node = at != nodes.begin() + static_cast<std::ptrdiff_t>(dated) && at->date == turn.start;
        if (!on_node) nodes.push_back({turn.start, Role::TurnStart});
    }
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.date < b.date; });
    // A shared pillar's segment takes its level from the days before the
    // turns that run into it back to back: the start of the first of them is
    // a pillar of its own, setting that level.
    const auto node_at = [&](Date date) {
        return static_cast<std::size_t>(
            std::lower_bound(nodes.begin(), nodes.end(), date, [](const Node& n, Date d) { return n.date < d; }) -
            nodes.begin());
    };
    const auto turn_ending = [&](Date date) {
        return std::lower_bound(turns.begin(), turns.end(), date,
                                [](const TurnWindow& t, Date d) { return t.end < d; });
    };
    for (const TurnWindow& shared : turns) {
        if (!shared.shares_end) continue;
        const TurnWindow* first = &shared;
        std::size_t start = node_at(first->start);
        while (nodes[start].role == Role::TurnEnd) {
            first = &*turn_ending(nodes[start].date);
            start = node_at(first->start);
        }
        if (nodes[start].role != Role::TurnStart) {
            return std::unexpected(refused(
                shared, fmt::format("shares its end with another helper's pillar, and the turns up to it cover every "
                                    "day since {}: no day of the segment is left to the level that pillar's quote sets",
                                    nodes[start].date.to_string())));
        }
        nodes[start].role = Role::Level;
    }
    if (nodes.back().role == Role::TurnEnd || nodes.back().role == Role::SharedEnd) {
        // Past the last turn the curve continues the level of the days before
        // it, not the turn's rate: a node one day on carries that level.
        const auto tail = nodes.back().date.add_days(1);
        if (!tail) return std::unexpected(refused(turns.back(), "ends on the last date the library holds"));
        nodes.push_back({*tail, Role::Tail});
    }

    // The level of the days around a turn with no pillar after it: the flat
    // forward of the segment before it, from the node before its last level
    // pillar to that pillar.
    std::optional<std::size_t> last_level;
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        if (nodes[k].role == Role::Level) last_level = k;
    }

    // The first level pillar after a node, found walking forward with it.
    std::size_t level_after = 0;
    const auto next_level = [&](std::size_t k) -> std::optional<std::size_t> {
        level_after = std::max(level_after, k + 1);
        while (level_after < nodes.size() && nodes[level_after].role != Role::Level) ++level_after;
        if (level_after == nodes.size()) return std::nullopt;
        return level_after;
    };

    TurnNodes out;
    out.dates.reserve(nodes.size() - 1);
    out.layout.pillars.reserve(nodes.size() - 1);
    out.layout.derived.reserve(nodes.size() - 1 - pillars.size());
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        out.dates.push_back(nodes[k].date);
        if (nodes[k].role == Role::Level || nodes[k].role == Role::TurnEnd || nodes[k].role == Role::SharedEnd) {
            out.layout.pillars.push_back(k);
        }
        if (nodes[k].role != Role::TurnStart && nodes[k].role != Role::Tail) continue;
        // The pillar that sets the level of this segment: the first after it
        // that ends no turn, measured from the last turn's end before it.
        if (const std::optional<std::size_t> level = next_level(k)) {
            // A turn holds no pillar, so the node before that pillar ends the
            // segment's last turn before it (or is the pillar before the
            // segment): the days between are the level's.
            out.layout.derived.push_back(on_level(nodes, k, k - 1, *level - 1, *level));
            continue;
        }
        if (!last_level) {
            const auto turn = std::find_if(turns.begin(), turns.end(), [&](const TurnWindow& t) {
                return nodes[k].role == Role::TurnStart ? t.start == nodes[k].date : t.end == nodes[k - 1].date;
            });
            return std::unexpected(refused(*turn, "has no pillar after it or before it to set the level of the days "
                                                  "around it"));
        }
        out.layout.derived.push_back(on_level(nodes, k, k - 1, *last_level - 1, *last_level));
    }
    NodeLayout& layout = out.layout;
    std::size_t reads_through = 0;
    for (DerivedNode& derived : layout.derived) {
        for (const auto& [node, weight] : derived.terms()) reads_through = std::max(reads_through, node);
        derived.reads_through = reads_through;
    }
    // Each pillar's fed nodes, counted first and then placed in node order.
    const auto pillar_of = [&](std::size_t node) -> std::optional<std::size_t> {
        const auto pillar = std::lower_bound(layout.pillars.begin(), layout.pillars.end(), node);
        if (pillar == layout.pillars.end() || *pillar != node) return std::nullopt;
        return static_cast<std::size_t>(pillar - layout.pillars.begin());
    };
    layout.fed_from.assign(layout.pillars.size() + 1, 0);
    for (const DerivedNode& derived : layout.derived) {
        for (const auto& [node, weight] : derived.terms()) {
            if (const auto p = pillar_of(node)) ++layout.fed_from[*p + 1];
        }
    }
    for (std::size_t p = 0; p < layout.pillars.size(); ++p) layout.fed_from[p + 1] += layout.fed_from[p];
    layout.fed.resize(layout.fed_from.back());
    // Placed from each pillar's end backwards, which leaves fed_from[p] at
    // the pillar's first entry again.
    for (std::size_t d = layout.derived.size(); d-- > 0;) {
        for (const auto& [node, weight] : layout.derived[d].terms()) {
            if (const auto p = pillar_of(node)) layout.fed[--layout.fed_from[*p + 1]] = d;
        }
    }
    std::rotate(layout.fed_from.begin(), layout.fed_from.begin() + 1, layout.fed_from.end());
    layout.fed_from.back() = layout.fed.size();
    return out;
}

}  // namespace zadezozad::curves
