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

// What a list's helpers read, as parameters (the slots' pillars, slot by slot).
struct QuoteReads {
    // By helper, the parameters its value reads, each once: the pattern of
    // its row of the calibration's Jacobian.
    std::vector<std::vector<std::size_t>> rows;
    // Each helper's reads of one slot: the parameters, and whether they read
    // the slot's level too (false: the value reads only ratios of that
    // curve's factors, which a uniform scaling of them leaves as they are).
    struct SlotRead {
        std::vector<std::size_t> parameters;
        bool level = true;
    };
    std::vector<SlotRead> slot_reads;
};
QuoteReads quote_reads(std::span<const CurveSlot> slots, std::span<const SharedHelper> helpers,
                       std::span<const HelperPlaces> places, const SolveContext& context);

// The parameters each smoothing row reads: three consecutive pillars of a
// slot, for every slot with three pillars or more.
std::vector<std::vector<std::size_t>> smoothing_pattern(std::span<const CurveSlot> slots);

// The first of `columns` unknowns that rows of this pattern leave free at
// any values but a few: one in whose direction the rows' null space reaches
// for almost every matrix of the pattern. Read from a maximum matching of
// rows to unknowns: the unknowns an unmatched one reaches by alternating
// paths (through a row that reads it, to the unknown that row is matched to)
// are the free ones. None where the pattern fixes every unknown.
std::optional<std::size_t> first_free_column(std::span<const std::vector<std::size_t>> rows, std::size_t columns);

// The first of `columns` unknowns whose factors, scaled alike with all those
// the same reads tie them to, move no read: the reads of a slot that read
// only ratios tie their parameters together, and a component of them that no
// read of its slot's level reaches keeps every quote as it is when scaled.
// `smoothed_from`: by slot, its first parameter and its count where its
// smoothing rows count (three pillars or more), which read every pillar's
// zero rate and so its level.
std::optional<std::size_t> first_level_free_column(std::span<const QuoteReads::SlotRead> reads,
                                                   std::span<const std::pair<std::size_t, std::size_t>> smoothed,
                                                   std::size_t columns);

// The refusal of a calibration a pillar of which nothing fixes, naming the
// first such pillar: by the quotes alone, and the smoothing rows too where
// `smoothed` (a positive smoothing) or `read_smoothing` (a list asked what a
// smoothing would leave free), the first free column of the rows' pattern or
// of their level (first_level_free_column). None where every pillar is fixed.
std::optional<BootstrapError> unfixed_pillar_refusal(std::span<const CurveSlot> slots,
                                                     std::span<const SharedHelper> helpers,
                                                     std::span<const HelperPlaces> places,
                                                     const SolveContext& context, bool smoothed,
                                                     bool read_smoothing);

}  // namespace zadezozad::curves
