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

// By helper, the parameters (the slots' pillars, slot by slot) its value
// reads, each once: the pattern of its row of the calibration's Jacobian.
std::vector<std::vector<std::size_t>> quote_read_pattern(std::span<const CurveSlot> slots,
                                                         std::span<const SharedHelper> helpers,
                                                         std::span<const HelperPlaces> places,
                                                         const SolveContext& context);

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

// The refusal of a calibration a pillar of which nothing fixes, naming the
// first such pillar: the quotes alone, and the smoothing rows too where
// `smoothed` (a positive smoothing) or `read_smoothing` (a list asked what a
// smoothing would leave free). None where every pillar is fixed.
std::optional<BootstrapError> unfixed_pillar_refusal(std::span<const CurveSlot> slots,
                                                     std::span<const SharedHelper> helpers,
                                                     std::span<const HelperPlaces> places,
                                                     const SolveContext& context, bool smoothed,
                                                     bool read_smoothing);

}  // namespace zadezozad::curves
