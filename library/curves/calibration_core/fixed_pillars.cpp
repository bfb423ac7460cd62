#include "curves/calibration_core/fixed_pillars.hpp"

#include <algorithm>
#include <utility>

#include "core/panic.hpp"
#include "curves/calibration_core/calibration_system.hpp"

namespace zadezozad::curves {

std::vector<std::vector<std::size_t>> quote_read_pattern(std::span<const CurveSlot> slots,
                                                         std::span<const SharedHelper> helpers,
                                                         std::span<const HelperPlaces> places,
                                                         const SolveContext& context) {
    if (places.size() != helpers.size()) panic("quote_read_pattern: one place list per helper");
    std::vector<std::vector<std::size_t>> rows(helpers.size());
    if (slots.empty()) return rows;
    const SlotOffsets offsets = slot_offsets(slots);
    // Each parameter once per row: `seen[p]` is the last row it joined.
    std::vector<std::size_t> seen(offsets.total, helpers.size());
    std::vector<std::size_t> read;
    // The curves handed to a helper only tell it which curves it is given;
    // curve_reads never reads them.
    const YieldCurve* stand_in = &slots.front().curve;
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        const HelperPlaces& place = places[i];
        HelperCurves view;
        view.discount = stand_in;
        view.projection = place.projection.given ? stand_in : nullptr;
        view.peer_projection = place.peer.given ? stand_in : nullptr;
        view.fixings = context.fixings;
        view.peers = context.peers;
        view.fx = context.fx;
        const CurveReads reads = helpers[i]->curve_reads(view);
        std::vector<std::size_t>& row = rows[i];
        const auto add = [&](std::optional<std::size_t> slot, const std::vector<Date>& dates) {
            if (!slot) return;
            const PiecewiseDiscountCurve& curve = slots[*slot].curve;
            read.clear();
            curve.append_pillars_read_at(dates, read);
            for (const std::size_t pillar : read) {
                const std::size_t p = offsets.offsets[*slot] + pillar;
                if (seen[p] == i) continue;
                seen[p] = i;
                row.push_back(p);
            }
        };
        add(place.discount.slot, reads.discount);
        add(place.projection.given ? place.projection.slot : place.discount.slot, reads.projection);
        add(place.peer.slot, reads.peer);
    }
    return rows;
}

std::vector<std::vector<std::size_t>> smoothing_pattern(std::span<const CurveSlot> slots) {
    std::vector<std::vector<std::size_t>> rows;
    const SlotOffsets offsets = slot_offsets(slots);
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const std::size_t free = slots[s].curve.pillar_count();
        const std::size_t o = offsets.offsets[s];
        for (std::size_t j = 0; j + 2 < free; ++j) rows.push_back({o + j, o + j + 1, o + j + 2});
    }
    return rows;
}

std::optional<std::size_t> first_free_column(std::span<const std::vector<std::size_t>> rows, std::size_t columns) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The rows reading each unknown c: reader[first[c] .. first[c + 1]).
    std::vector<std::size_t> first(columns + 1, 0);
    for (const auto& row : rows) {
        for (const std::size_t c : row) {
            if (c >= columns) panic("first_free_column: a row reads an unknown beyond the columns");
            ++first[c + 1];
        }
    }
    for (std::size_t c = 0; c < columns; ++c) first[c + 1] += first[c];
    std::vector<std::size_t> reader(first.back());
    std::vector<std::size_t> filled(first.begin(), first.end() - 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const std::size_t c : rows[r]) reader[filled[c]++] = r;
    }
    const auto readers = [&](std::size_t c) {
        return std::span<const std::size_t>(reader).subspan(first[c], first[c + 1] - first[c]);
    };
    std::vector<std::size_t> row_of(columns, kNone);
    std::vector<std::size_t> column_of(rows.size(), kNone);
    // Each unknown takes a free row that reads it, else a row taken by
    // another unknown that can move to a free row (an augmenting path, found
    // depth first without recursion).
    std::vector<std::size_t> seen(rows.size(), kNone);
    struct Step {
        std::size_t column;
        std::size_t next;  // the next of its readers to try
    };
    std::vector<Step> path;
    for (std::size_t start = 0; start < columns; ++start) {
        path.assign(1, Step{start, 0});
        while (!path.empty()) {
            Step& step = path.back();
            const auto reading = readers(step.column);
            if (step.next == reading.size()) {
                path.pop_back();
                continue;
            }
            const std::size_t r = reading[step.next++];
            if (seen[r] == start) continue;
            seen[r] = start;
            if (column_of[r] == kNone) {
                // Matched along the path: each unknown takes the row it reached.
                std::size_t row = r;
                for (std::size_t k = path.size(); k-- > 0;) {
                    const std::size_t c = path[k].column;
                    const std::size_t previous = row_of[c];
                    row_of[c] = row;
                    column_of[row] = c;
                    row = previous;
                }
                path.clear();
                break;
            }
            path.push_back(Step{column_of[r], 0});
        }
    }
    // The unknowns an unmatched one reaches, through a row reading it, on
    // to the unknown that row is matched to.
    std::vector<char> free(columns, 0);
    std::vector<std::size_t> queue;
    for (std::size_t c = 0; c < columns; ++c) {
        if (row_of[c] == kNone) {
            free[c] = 1;
            queue.push_back(c);
        }
    }
    for (std::size_t k = 0; k < queue.size(); ++k) {
        for (const std::size_t r : readers(queue[k])) {
            const std::size_t c = column_of[r];
            if (c != kNone && !free[c]) {
                free[c] = 1;
                queue.push_back(c);
            }
        }
    }
    for (std::size_t c = 0; c < columns; ++c) {
        if (free[c]) return c;
    }
    return std::nullopt;
}

std::optional<BootstrapError> unfixed_pillar_refusal(std::span<const CurveSlot> slots,
                                                     std::span<const SharedHelper> helpers,
                                                     std::span<const HelperPlaces> places,
                                                     const SolveContext& context, bool smoothed,
                                                     bool read_smoothing) {
    const std::size_t m = slot_offsets(slots).total;
    std::vector<std::vector<std::size_t>> rows = quote_read_pattern(slots, helpers, places, context);
    const std::size_t quoted = rows.size();
    for (auto& row : smoothing_pattern(slots)) rows.push_back(std::move(row));
    const std::span<const std::vector<std::size_t>> all(rows);
    const bool with_smoothing = smoothed || read_smoothing;
    const auto column = first_free_column(with_smoothing ? all : all.first(quoted), m);
    if (!column) return std::nullopt;
    const bool smoothing_fixes = !with_smoothing && !first_free_column(all, m);
    const std::optional<Date> pillar = parameter_pillar(slots, *column);
    if (!pillar) panic("unfixed_pillar_refusal: an unknown that is no pillar of the slots");
    return BootstrapError::unfixed_pillar(*pillar, smoothed, smoothing_fixes);
}

}  // namespace zadezozad::curves
