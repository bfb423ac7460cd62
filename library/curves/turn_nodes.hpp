#pragma once

// A turn is a jump of the overnight rate on its own days: its quote, the
// simple rate over [start, end], says nothing of the days around it. A
// log-linear curve carries it with a node at each end. The end is a pillar,
// solved by the turn's quote; the start is a node derived from its
// neighbours, so that the days before the turn run at the level of the days
// after it, up to the next pillar that ends no turn (the pillar whose quote
// sets that level). Where no such pillar follows, the days around the turn,
// and the curve past it, run at the level of the segment before it.
//
// A turn may end on the pillar of another helper (an OIS paying on the turn's
// end): the two quotes then fix one segment, the turn the drop over its own
// days and the other helper the rest. The turn's own pillar is its start (or
// the start of the turns running into it back to back), which sets the level
// of the days before it; the days from there to the shared end are the
// turns'.

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "curves/curve_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

// The days a turn's rate lies on: from its start to its end, a pillar.
struct TurnWindow {
    Date start;
    Date end;
    bool shares_end = false;  // the end is also the pillar of a helper of another kind
};

// A node whose log discount factor is a fixed combination of pillars' (the
// anchor, whose log discount factor is 0, takes no term).
// A node follows three nodes at most (the node before it and the two ends of
// the segment whose level it takes), held in place: a layout allocates per
// curve, not per node.
struct DerivedNode {
    static constexpr std::size_t kMaxTerms = 3;
    std::size_t node = 0;
    std::array<std::pair<std::size_t, double>, kMaxTerms> held{};  // (node, weight)
    std::size_t count = 0;
    // The latest node that this node or any derived node before it reads.
    std::size_t reads_through = 0;

    std::span<const std::pair<std::size_t, double>> terms() const { return std::span(held).first(count); }
};

// Which nodes of a curve are its pillars (the unknowns a calibration moves,
// one risk row each) and which follow from them.
struct NodeLayout {
    std::vector<std::size_t> pillars;  // the node of each pillar, in date order
    std::vector<DerivedNode> derived;  // in node order
    // By pillar p: the derived nodes its ordinate enters are
    // fed[fed_from[p], fed_from[p + 1]), so moving one pillar derives those alone.
    std::vector<std::size_t> fed_from;
    std::vector<std::size_t> fed;

    std::span<const std::size_t> feeds(std::size_t pillar) const {
        return std::span(fed).subspan(fed_from.at(pillar), fed_from.at(pillar + 1) - fed_from.at(pillar));
    }
};

struct TurnNodes {
    std::vector<Date> dates;  // every node after the anchor, ascending
    NodeLayout layout;
};

// The nodes of a curve anchored at `reference` whose pillars are `pillars`
// (ascending, after the reference date) once it carries `turns`. Each turn
// must end on a pillar, start on or after the reference date, hold no pillar
// strictly inside it and overlap no other turn; a turn with no pillar after
// it that ends no turn needs one before it, and turns ending on a shared
// pillar must leave their segment days of its own level. A refusal names the
// turn and is dated by its end.
std::expected<TurnNodes, CurveError> turn_nodes(Date reference, std::span<const Date> pillars,
                                                std::span<const TurnWindow> turns);

}  // namespace zadezozad::curves
