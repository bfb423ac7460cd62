#include "curves/calibration_core/fixed_pillars.hpp"

#include <algorithm>
#include <utility>

#include "core/panic.hpp"
#include "curves/calibration_core/calibration_system.hpp"

namespace zadezozad::curves {

QuoteReads quote_reads(std::span<const CurveSlot> slots, std::span<const SharedHelper> helpers,
                       std::span<const HelperPlaces> places, const SolveContext& context) {
    if (places.size() != helpers.size()) panic("quote_reads: one place list per helper");
    QuoteReads result;
    result.rows.resize(helpers.size());
    if (slots.empty()) return result;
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
        std::vector<std::size_t>& row = result.rows[i];
        const auto add = [&](std::optional<std::size_t> slot, const std::vector<Date>& dates) {
            if (!slot || dates.empty()) return;
            read.clear();
            const bool level = slots[*slot].curve.append_pillars_read_at(dates, read) || !reads.ratios_only;
            QuoteReads::SlotRead& tied = result.slot_reads.emplace_back();
            tied.level = level;
            for (const std::size_t pillar : read) {
                const std::size_t p = offsets.offsets[*slot] + pillar;
                tied.parameters.push_back(p);
                if (seen[p] == i) continue;
                seen[p] = i;
                row.push_back(p);
            }
        };
        // A helper's reads of one curve in two roles are ratios of that one curve.
        const std::optional<std::size_t> projected = place.projection.given ? place.projection.slot : place.discount.slot;
        if (projected == place.discount.slot) {
            std::vector<Date> both = reads.discount;
            both.insert(both.end(), reads.projection.begin(), reads.projection.end());
            std::sort(both.begin(), both.end());
            add(place.discount.slot, both);
        } else {
            add(place.discount.slot, reads.discount);
            add(projected, reads.projection);
        }
        add(place.peer.slot, reads.peer);
    }
    return result;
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

std::optional<std::size_t> first_level_free_column(std::span<const QuoteReads::SlotRead> reads,
                                                   std::span<const std::pair<std::size_t, std::size_t>> smoothed,
                                                   std::size_t columns) {
    // Components of the unknowns by the reads that tie them, the last node
    // standing for every curve's level (each slot's level is its own, but a
    // read reaches only its own slot's).
    std::vector<std::size_t> parent(columns + 1);
    for (std::size_t k = 0; k <= columns; ++k) parent[k] = k;
    const auto root = [&](std::size_t k) {
        while (parent[k] != k) k = parent[k] = parent[parent[k]];
        return k;
    };
    const auto tie = [&](std::size_t a, std::size_t b) { parent[root(a)] = root(b); };
    for (const auto& read : reads) {
        if (read.parameters.empty()) continue;
        for (const std::size_t p : read.parameters) {
            if (p >= columns) panic("first_level_free_column: a read beyond the columns");
            tie(p, read.parameters.front());
        }
        if (read.level) tie(read.parameters.front(), columns);
    }
    for (const auto& [first, count] : smoothed) {
        for (std::size_t p = first; p < first + count; ++p) tie(p, columns);
    }
    for (std::size_t c = 0; c < columns; ++c) {
        if (root(c) != root(columns)) return c;
    }
    return std::nullopt;
}

namespace {

// The first unknown the rows (the quotes', and the smoothing's where
// `with_smoothing`) leave free by their pattern or by their level.
std::optional<std::size_t> first_unfixed(std::span<const CurveSlot> slots, const QuoteReads& quotes,
                                         std::span<const std::vector<std::size_t>> smoothing, bool with_smoothing,
                                         std::size_t columns) {
    std::vector<std::vector<std::size_t>> rows = quotes.rows;
    std::vector<std::pair<std::size_t, std::size_t>> smoothed;
    if (with_smoothing) {
        rows.insert(rows.end(), smoothing.begin(), smoothing.end());
        const SlotOffsets offsets = slot_offsets(slots);
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (slots[s].curve.pillar_count() >= 3) smoothed.emplace_back(offsets.offsets[s], slots[s].curve.pillar_count());
        }
    }
    const auto by_pattern = first_free_column(rows, columns);
    const auto by_level = first_level_free_column(quotes.slot_reads, smoothed, columns);
    if (by_pattern && by_level) return std::min(*by_pattern, *by_level);
    return by_pattern ? by_pattern : by_level;
}

}  // namespace

std::optional<BootstrapError> unfixed_pillar_refusal(std::span<const CurveSlot> slots,
                                                     std::span<const SharedHelper> helpers,
                                                     std::span<const HelperPlaces> places,
                                                     const SolveContext& context, bool smoothed,
                                                     bool read_smoothing) {
    const std::size_t m = slot_offsets(slots).total;
    const QuoteReads quotes = quote_reads(slots, helpers, places, context);
    const std::vector<std::vector<std::size_t>> smoothing = smoothing_pattern(slots);
    const bool with_smoothing = smoothed || read_smoothing;
    const auto column = first_unfixed(slots, quotes, smoothing, with_smoothing, m);
    if (!column) return std::nullopt;
    const bool smoothing_fixes = !with_smoothing && !first_unfixed(slots, quotes, smoothing, true, m);
    const std::optional<Date> pillar = parameter_pillar(slots, *column);
    if (!pillar) panic("unfixed_pillar_refusal: an unknown that is no pillar of the slots");
    return BootstrapError::unfixed_pillar(*pillar, smoothed, smoothing_fixes);
}

}  // namespace zadezozad::curves
