#include "curves/calibration_core/fixed_pillars.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <utility>

#include "core/panic.hpp"
#include "curves/calibration_core/calibration_system.hpp"

namespace zadezozad::curves {

namespace {

// Whether each date of a curve reads its own pillars by a fixed combination
// that two dates of one segment share up to its weights: a log-linear or step
// scheme on pillars alone.
bool one_segment(const PiecewiseDiscountCurve& curve) {
    const Interpolation scheme = curve.interp();
    return !curve.split() && curve.pillar_count() + 1 == curve.dates().size() &&
           (scheme == Interpolation::LogLinear || scheme == Interpolation::ForwardFlat ||
            scheme == Interpolation::BackwardFlat);
}

// Where every date (of `dates`, then `also`) reads the same pillars: the
// first of them and how many more there are (0: one pillar, or one date
// alone); none where two dates read different pillars.
std::optional<std::pair<std::size_t, std::size_t>> segment_read(const PiecewiseDiscountCurve& curve,
                                                                const std::vector<Date>& dates,
                                                                const std::vector<Date>* also) {
    std::vector<std::size_t> first;
    std::vector<std::size_t> next;
    std::size_t count = 0;
    const auto visit = [&](const std::vector<Date>& list) {
        for (const Date date : list) {
            next.clear();
            (void)curve.append_pillars_read_at(date, next);
            std::sort(next.begin(), next.end());
            next.erase(std::unique(next.begin(), next.end()), next.end());
            if (count++ == 0) {
                first = next;
            } else if (next != first) {
                return false;
            }
        }
        return true;
    };
    if (!visit(dates) || (also && !visit(*also)) || first.empty()) return std::nullopt;
    // Dates listed twice (a payment on an accrual end) are one date.
    std::vector<Date> distinct(dates.begin(), dates.end());
    if (also) distinct.insert(distinct.end(), also->begin(), also->end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    return std::pair{first.front(), distinct.size() == 1 ? 0 : first.size() - 1};
}

// Whether every one of `dates` reads one and the same factor of `curve`, so
// that any ratio of two of them is one: on a log-linear or step scheme on
// pillars alone, each reads no pillar (the anchor's factor) or each the one
// pillar of the same step, none of them the level beside it.
bool one_factor(const PiecewiseDiscountCurve& curve, std::span<const Date> dates) {
    if (dates.empty() || !one_segment(curve)) return false;
    std::vector<std::size_t> first;
    std::vector<std::size_t> next;
    bool first_level = false;
    for (std::size_t k = 0; k < dates.size(); ++k) {
        next.clear();
        const bool level = curve.append_pillars_read_at(dates[k], next, OrdinateReads::Direct);
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        if (next.size() > 1 || (!next.empty() && level)) return false;
        if (k == 0) {
            first.swap(next);
            first_level = level;
        } else if (next != first || level != first_level) {
            return false;
        }
    }
    return true;
}

// The curves a helper is handed for curve_reads, which only tells it which
// curves it is given: `stand_in` plays each.
HelperCurves reading_view(const YieldCurve* stand_in, const HelperPlaces& place, const SolveContext& context) {
    HelperCurves view;
    view.discount = stand_in;
    view.projection = place.projection.given ? stand_in : nullptr;
    view.peer_projection = place.peer.given ? stand_in : nullptr;
    view.fixings = context.fixings;
    view.peers = context.peers;
    view.fx = context.fx;
    return view;
}

}  // namespace

QuoteReads quote_reads(std::span<const CurveSlot> slots, std::span<const SharedHelper> helpers,
                       std::span<const HelperPlaces> places, const SolveContext& context, OrdinateReads ordinates) {
    if (places.size() != helpers.size()) panic("quote_reads: one place list per helper");
    QuoteReads result;
    if (slots.empty()) {
        result.rows.starts.assign(helpers.size() + 1, 0);
        return result;
    }
    const SlotOffsets offsets = slot_offsets(slots);
    result.levels = LevelTies(offsets.total);
    // Each parameter once per row: `seen[p]` is the last row it joined.
    std::vector<std::size_t> seen(offsets.total, helpers.size());
    std::vector<std::size_t> read;
    // Each parameter once per read, first reads first: `in_read[p]` is the
    // last read it joined (dates of one segment read the same pillars).
    std::vector<std::size_t> in_read(offsets.total, 0);
    std::size_t reads_made = 0;
    std::set<std::pair<std::size_t, std::size_t>> forwards;
    // The curves handed to a helper only tell it which curves it is given;
    // curve_reads never reads them.
    const YieldCurve* stand_in = &slots.front().curve;
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        const HelperPlaces& place = places[i];
        const CurveReads reads = helpers[i]->curve_reads(reading_view(stand_in, place, context));
        std::vector<std::size_t>& row = result.rows.entries;
        const std::size_t row_start = row.size();
        // One curve's reads, in one or two roles, as one read of that curve.
        // A read of ratios alone whose dates a log-linear or step curve reads
        // all from the same pillars, and not its level, reads at most the
        // forward of that one segment: nothing where they are one date or one
        // step's pillar, else (log-linear) the difference of its two pillars.
        std::size_t contributions = 0;
        std::optional<std::pair<std::size_t, std::size_t>> direction;
        const auto add = [&](std::optional<std::size_t> slot, const std::vector<Date>& dates,
                             const std::vector<Date>* also) {
            if (!slot || (dates.empty() && (!also || also->empty()))) return;
            read.clear();
            const PiecewiseDiscountCurve& curve = slots[*slot].curve;
            bool level = curve.append_pillars_read_at(dates, read, ordinates) || !reads.ratios_only;
            if (also) level = curve.append_pillars_read_at(*also, read, ordinates) || level;
            if (!level && one_segment(curve)) {
                const auto segment = segment_read(curve, dates, also);
                if (segment && segment->second == 0) return;  // the factors cancel
                if (segment) direction = std::pair{*slot, offsets.offsets[*slot] + segment->first};
            }
            ++contributions;
            ++reads_made;
            std::size_t kept = 0;
            for (std::size_t pillar : read) {
                pillar += offsets.offsets[*slot];
                if (pillar < offsets.total) {
                    if (in_read[pillar] == reads_made) continue;
                    in_read[pillar] = reads_made;
                }
                read[kept++] = pillar;
            }
            read.resize(kept);
            result.levels.tie(read, level);
            for (const std::size_t p : read) {
                if (seen[p] == i) continue;
                seen[p] = i;
                row.push_back(p);
            }
        };
        const std::optional<std::size_t> projected = place.projection.given ? place.projection.slot : place.discount.slot;
        // A value that is zero where its projection reads one factor reads
        // nothing there: its discounting reads cancel with it.
        if (reads.zero_where_projection_flat && !context.base && projected &&
            one_factor(slots[*projected].curve, reads.projection)) {
            result.rows.close_row();
            continue;
        }
        if (projected == place.discount.slot) {
            add(place.discount.slot, reads.discount, &reads.projection);
        } else {
            add(place.discount.slot, reads.discount, nullptr);
            add(projected, reads.projection, nullptr);
        }
        add(place.peer.slot, reads.peer, nullptr);
        // Rows that are one segment's forward and nothing else are one
        // direction: the first of them is kept, the others add nothing.
        if (contributions == 1 && direction) {
            if (!forwards.insert(*direction).second) row.resize(row_start);
        }
        result.rows.close_row();
    }
    return result;
}

namespace {

// The pillars of a one-slot list's curve that a helper's latest date reads
// there, into `read`, where its reads reach the curve's level: its earliest
// date (or, where it reads more than ratios, its value) does. False where
// they do not, or where the helper reads a peer's curve: its reads then show
// nothing here. Each date's pillars and level flag join the helper's read as
// quote_reads reads them, so the pillars its latest date reads are read in
// its row there, tied to the level.
bool latest_read_at_level(const PiecewiseDiscountCurve& curve, const RateHelper& helper, const HelperPlaces& place,
                          const SolveContext& context, std::vector<std::size_t>& read) {
    read.clear();
    if (place.peer.slot) return false;
    const std::optional<std::size_t> projected = place.projection.given ? place.projection.slot : place.discount.slot;
    const bool discounts = place.discount.slot == std::optional<std::size_t>(0);
    const bool projects = projected == std::optional<std::size_t>(0);
    const CurveReadBounds reads = helper.curve_read_bounds(reading_view(&curve, place, context));
    std::optional<Date> earliest;
    std::optional<Date> latest;
    const auto visit = [&](const std::optional<DateBounds>& bounds) {
        if (!bounds) return;
        if (!earliest || bounds->earliest < *earliest) earliest = bounds->earliest;
        if (!latest || *latest < bounds->latest) latest = bounds->latest;
    };
    if (discounts) visit(reads.discount);
    if (projects) visit(reads.projection);
    if (!latest) return false;
    // A projection whose first and last dates read one factor reads it at
    // every date between: a value zero there may read nothing at all, which
    // only the whole reading shows.
    if (projects && reads.projection &&
        one_factor(curve, std::array{reads.projection->earliest, reads.projection->latest})) {
        return false;
    }
    // Its latest date (the one nearest its own pillar) shows the pillar, its
    // earliest (the one nearest the anchor) the level.
    if (reads.ratios_only && !curve.append_pillars_read_at(std::span(&*earliest, 1), read)) return false;
    read.clear();
    (void)curve.append_pillars_read_at(std::span(&*latest, 1), read);
    return true;
}

}  // namespace

bool each_fixes_its_own_pillar(const CurveSlot& slot, std::span<const SharedHelper> helpers,
                               std::span<const HelperPlaces> places, const SolveContext& context) {
    const PiecewiseDiscountCurve& curve = slot.curve;
    if (places.size() != helpers.size() || helpers.size() != curve.pillar_count()) return false;
    // A monotone-convex segment's value reads its neighbours through knot
    // forwards the positivity bound may hold still: its own pillar read at a
    // date shows nothing of the rest, so the whole reading decides.
    if (curve.has_inner_breaks()) return false;
    std::vector<std::size_t> read;
    for (std::size_t k = 0; k < helpers.size(); ++k) {
        if (!latest_read_at_level(curve, *helpers[k], places[k], context, read)) return false;
        if (std::find(read.begin(), read.end(), k) == read.end()) return false;
    }
    return true;
}

bool quotes_fix_every_pillar(const CurveSlot& slot, std::span<const SharedHelper> helpers,
                             std::span<const HelperPlaces> places, const SolveContext& context) {
    const PiecewiseDiscountCurve& curve = slot.curve;
    if (places.size() != helpers.size() || helpers.size() < curve.pillar_count()) return false;
    if (curve.has_inner_breaks()) return false;
    // Each helper's row cut to what its latest date reads: a part of its
    // quote_reads row, so that a matching of these rows to every pillar is
    // one of the whole rows too.
    RowPattern latest;
    std::vector<std::size_t> read;
    for (std::size_t k = 0; k < helpers.size(); ++k) {
        if (latest_read_at_level(curve, *helpers[k], places[k], context, read)) {
            for (const std::size_t p : read) {
                if (p < curve.pillar_count()) latest.entries.push_back(p);
            }
        }
        latest.close_row();
    }
    return !first_free_column(latest, curve.pillar_count());
}

RowPattern smoothing_pattern(std::span<const CurveSlot> slots) {
    RowPattern rows;
    const SlotOffsets offsets = slot_offsets(slots);
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const std::size_t free = slots[s].curve.pillar_count();
        const std::size_t o = offsets.offsets[s];
        for (std::size_t j = 0; j + 2 < free; ++j) {
            rows.entries.insert(rows.entries.end(), {o + j, o + j + 1, o + j + 2});
            rows.close_row();
        }
    }
    return rows;
}

std::optional<std::size_t> first_free_column(const RowPattern& rows_first, std::size_t columns, const RowPattern* more) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t count = rows_first.size() + (more ? more->size() : 0);
    const auto row_at = [&](std::size_t r) {
        return r < rows_first.size() ? rows_first.row(r) : more->row(r - rows_first.size());
    };
    // The rows reading each unknown c: reader[first[c] .. first[c + 1]).
    std::vector<std::size_t> first(columns + 1, 0);
    for (std::size_t r = 0; r < count; ++r) {
        for (const std::size_t c : row_at(r)) {
            if (c >= columns) panic("first_free_column: a row reads an unknown beyond the columns");
            ++first[c + 1];
        }
    }
    for (std::size_t c = 0; c < columns; ++c) first[c + 1] += first[c];
    std::vector<std::size_t> reader(first.back());
    std::vector<std::size_t> filled(first.begin(), first.end() - 1);
    for (std::size_t r = 0; r < count; ++r) {
        for (const std::size_t c : row_at(r)) reader[filled[c]++] = r;
    }
    const auto readers = [&](std::size_t c) {
        return std::span<const std::size_t>(reader).subspan(first[c], first[c + 1] - first[c]);
    };
    std::vector<std::size_t> row_of(columns, kNone);
    std::vector<std::size_t> column_of(count, kNone);
    // Each unknown takes a free row that reads it, else a row taken by
    // another unknown that can move to a free row (an augmenting path, found
    // depth first without recursion).
    std::vector<std::size_t> seen(count, kNone);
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

LevelTies::LevelTies(std::size_t columns) : parent_(columns + 1) {
    for (std::size_t k = 0; k <= columns; ++k) parent_[k] = k;
}

std::size_t LevelTies::root(std::size_t k) {
    while (parent_[k] != k) k = parent_[k] = parent_[parent_[k]];
    return k;
}

void LevelTies::tie(std::span<const std::size_t> parameters, bool level) {
    if (parameters.empty()) return;
    const std::size_t columns = parent_.size() - 1;
    std::size_t joined = root(level ? columns : parameters.front());
    for (const std::size_t p : parameters) {
        if (p >= columns) panic("LevelTies: a read beyond the columns");
        const std::size_t r = root(p);
        if (r == joined) continue;
        // The level's node stays a root, so that it is found in one step.
        if (joined == columns) {
            parent_[r] = joined;
        } else {
            parent_[joined] = r;
            joined = r;
        }
    }
}

void LevelTies::tie_smoothed(std::size_t first, std::size_t count) {
    const std::size_t columns = parent_.size() - 1;
    for (std::size_t p = first; p < first + count; ++p) parent_[root(p)] = root(columns);
}

std::optional<std::size_t> LevelTies::first_free() {
    const std::size_t level = root(parent_.size() - 1);
    for (std::size_t c = 0; c + 1 < parent_.size(); ++c) {
        if (root(c) != level) return c;
    }
    return std::nullopt;
}

namespace {

// The first unknown the rows (the quotes', and the smoothing's where
// `with_smoothing`) leave free by their pattern or by their levels.
std::optional<std::size_t> first_unfixed(std::span<const CurveSlot> slots, const QuoteReads& quotes,
                                         bool with_smoothing, std::size_t columns) {
    LevelTies levels = quotes.levels;
    if (with_smoothing) {
        const SlotOffsets offsets = slot_offsets(slots);
        for (std::size_t s = 0; s < slots.size(); ++s) {
            const std::size_t count = slots[s].curve.pillar_count();
            if (count >= 3) levels.tie_smoothed(offsets.offsets[s], count);
        }
    }
    std::optional<std::size_t> by_pattern;
    if (with_smoothing) {
        const RowPattern smoothing = smoothing_pattern(slots);
        by_pattern = first_free_column(quotes.rows, columns, &smoothing);
    } else {
        by_pattern = first_free_column(quotes.rows, columns);
    }
    const auto by_level = levels.first_free();
    if (by_pattern && by_level) return std::min(*by_pattern, *by_level);
    return by_pattern ? by_pattern : by_level;
}

}  // namespace

std::optional<BootstrapError> unfixed_pillar_refusal(std::span<const CurveSlot> slots,
                                                     std::span<const SharedHelper> helpers,
                                                     std::span<const HelperPlaces> places,
                                                     const SolveContext& context, bool smoothed,
                                                     bool read_smoothing) {
    return unfixed_pillar_refusal(slots, quote_reads(slots, helpers, places, context, OrdinateReads::Direct), smoothed,
                                  read_smoothing);
}

std::optional<BootstrapError> unfixed_pillar_refusal(std::span<const CurveSlot> slots, const QuoteReads& quotes,
                                                     bool smoothed, bool read_smoothing) {
    const std::size_t m = slot_offsets(slots).total;
    const bool with_smoothing = smoothed || read_smoothing;
    const auto column = first_unfixed(slots, quotes, with_smoothing, m);
    if (!column) return std::nullopt;
    const bool smoothing_fixes = !with_smoothing && !first_unfixed(slots, quotes, true, m);
    const std::optional<Date> pillar = parameter_pillar(slots, *column);
    if (!pillar) panic("unfixed_pillar_refusal: an unknown that is no pillar of the slots");
    return BootstrapError::unfixed_pillar(*pillar, smoothed, smoothing_fixes);
}

}  // namespace zadezozad::curves
