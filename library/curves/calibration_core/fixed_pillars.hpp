#pragma once

// Which pillars of a calibration its quotes and its smoothing fix, read from
// what each quote's value reads (the dates its instrument reads, RateHelper::
// curve_reads, and the pillars each date reads by the curve's scheme,
// PiecewiseDiscountCurve::pillars_read_at), never from the quotes' values: a
// pillar no quote reads is free at any quotes, and one some quote reads is
// fixed at all but a few.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "curves/calibration_core/staged_bootstrap.hpp"

namespace zadezozad::curves {

// Where one of a helper's curves comes from: not given it at all, a curve
// that is no parameter (a fixed discount curve, a peer's), or a solved slot.
struct CurvePlace {
    bool given = false;
    std::optional<std::size_t> slot;

    static CurvePlace absent() { return {}; }
    static CurvePlace constant() { return {true, std::nullopt}; }
    static CurvePlace of_slot(std::size_t s) { return {true, s}; }
};

// The curves one helper prices on, as a calibration hands them to it: where
// it is given no projection it projects on its discount curve.
struct HelperPlaces {
    CurvePlace discount = CurvePlace::constant();
    CurvePlace projection;
    CurvePlace peer;
};

// Which unknowns some read reaches the level of: reads of ratios alone of
// one curve's factors (a forward, a swap past the curve's first pillar) tie
// their parameters together, and a group of them that no read of its curve's
// level reaches (a date on or before the reference date, one interpolated
// with the anchor, a smoothing row of zero rates) keeps every quote as it is
// when its factors are scaled alike.
class LevelTies {
public:
    explicit LevelTies(std::size_t columns);
    // One helper's reads of one curve: `parameters`, and whether they read
    // its level too.
    void tie(std::span<const std::size_t> parameters, bool level);
    // The smoothing rows of `count` parameters from `first`, which read their
    // zero rates and so their level.
    void tie_smoothed(std::size_t first, std::size_t count);
    // The first unknown no read reaches the level of; none where all are reached.
    std::optional<std::size_t> first_free();

private:
    std::size_t root(std::size_t k);
    std::vector<std::size_t> parent_;  // the last entry stands for every curve's level
};

// Rows of parameters held flat: row i is entries[starts[i] .. starts[i + 1]).
struct RowPattern {
    std::vector<std::size_t> entries;
    std::vector<std::size_t> starts{0};

    std::size_t size() const { return starts.size() - 1; }
    std::span<const std::size_t> row(std::size_t i) const {
        return std::span<const std::size_t>(entries).subspan(starts[i], starts[i + 1] - starts[i]);
    }
    // Ends the row the entries since the last one make.
    void close_row() { starts.push_back(entries.size()); }
};

// What a list's helpers read, as parameters (the slots' pillars, slot by slot).
struct QuoteReads {
    // By helper, the parameters its value reads, each once: the pattern of
    // its row of the calibration's Jacobian.
    RowPattern rows;
    // The same reads tied by the levels they reach.
    LevelTies levels{0};
};
// With `reads` Possible, a date reads every pillar its scheme may read there
// (what a quote may move); with Direct, only those it reads other than
// through a knot forward a bound can hold (what a quote fixes whatever the
// quotes' values).
QuoteReads quote_reads(std::span<const CurveSlot> slots, std::span<const SharedHelper> helpers,
                       std::span<const HelperPlaces> places, const SolveContext& context,
                       OrdinateReads reads = OrdinateReads::Possible);

// Whether each helper of a one-slot list reads the slot's pillar of its own
// index at the curve's level: its latest date reads that pillar, and its
// earliest date (or, where it reads more than ratios, its value) reaches the
// level. Every pillar is then fixed by its own helper, so that
// unfixed_pillar_refusal finds none; false proves nothing. Read from what
// each helper reads, as quote_reads reads it, never from the quotes' values.
bool each_fixes_its_own_pillar(const CurveSlot& slot, std::span<const SharedHelper> helpers,
                               std::span<const HelperPlaces> places, const SolveContext& context);

// Whether the quotes of a one-slot list fix every pillar by what they read,
// as each_fixes_its_own_pillar shows it for one helper a pillar, with as
// many helpers as pillars or more: each pillar read at the latest date of a
// helper of its own (no two pillars one helper's) whose reads reach the
// curve's level. Every pillar is then read by some quote, and
// unfixed_pillar_refusal finds none, with or without a smoothing; false
// proves nothing.
bool quotes_fix_every_pillar(const CurveSlot& slot, std::span<const SharedHelper> helpers,
                             std::span<const HelperPlaces> places, const SolveContext& context);

// The parameters each smoothing row reads: three consecutive pillars of a
// slot, for every slot with three pillars or more.
RowPattern smoothing_pattern(std::span<const CurveSlot> slots);

// The first of `columns` unknowns that rows of this pattern (`rows`, then
// `more`) leave free at any values but a few: one in whose direction the
// rows' null space reaches for almost every matrix of the pattern. Read from
// a maximum matching of rows to unknowns: the unknowns an unmatched one
// reaches by alternating paths (through a row that reads it, to the unknown
// that row is matched to) are the free ones. None where the pattern fixes
// every unknown.
std::optional<std::size_t> first_free_column(const RowPattern& rows, std::size_t columns,
                                             const RowPattern* more = nullptr);

// The refusal of a calibration a pillar of which nothing fixes, naming the
// first such pillar: by the quotes' Direct reads alone (a monotone-convex
// pillar that only a neighbouring segment's knot forward reads is fixed by
// no quote, since the positivity bound holds that forward still at some
// quotes), and the smoothing rows too where `smoothed` (a positive
// smoothing) or `read_smoothing` (a list asked what a smoothing would leave
// free), the first free column of the rows' pattern or of their levels
// (LevelTies). None where every pillar is fixed.
std::optional<BootstrapError> unfixed_pillar_refusal(std::span<const CurveSlot> slots,
                                                     std::span<const SharedHelper> helpers,
                                                     std::span<const HelperPlaces> places,
                                                     const SolveContext& context, bool smoothed,
                                                     bool read_smoothing);
// The same, from the helpers' reads as quote_reads gives them.
std::optional<BootstrapError> unfixed_pillar_refusal(std::span<const CurveSlot> slots, const QuoteReads& quotes,
                                                     bool smoothed, bool read_smoothing);

}  // namespace zadezozad::curves
