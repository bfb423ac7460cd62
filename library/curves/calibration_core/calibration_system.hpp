#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"
#include "curves/calibration_core/calibration_jacobian.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "curves/interpolation.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "maths/band_row.hpp"

namespace zadezozad::curves {

// The first curve `helper` reads that it is not given, as a missing peer: a
// forward curve (from `peers`, or solved beside it where `solves` says so) by
// its index, a discount curve (from `peers`) by its currency, or "fx" for the
// FX book when none is given.
std::expected<void, BootstrapError> check_peer_reads(const RateHelper& helper, const PeerCurves* peers,
                                                     const std::function<bool(std::string_view)>& solves,
                                                     bool fx_given);

// The settings of the Levenberg-Marquardt loop; the defaults are what
// `calibrate` uses.
struct LmSettings {
    std::uint64_t max_iterations = 100;
    double tolerance = 1e-12;           // least squares: on the residuals' norm; staged: below 1e-12 polishes
    double lambda0 = 1e-3;
    double lambda_up = 10.0;
    double lambda_down = 0.1;
};

// A second interpolation scheme beyond a boundary pillar of every solved curve.
struct SplitSpec {
    Date boundary;
    Interpolation scheme = Interpolation::LogLinear;
};

// One multi-curve rates calibration: helpers sorted into a discount curve and
// one projection curve per index, solved so that every helper reprices its
// quote. Unit weights and no custom grid, smoothing, split, base curve or
// helper reading a curve solved alongside: the staged bootstrap, curve after
// curve and pillar after pillar. Anything else: least squares over all curves
// at once. Solving reads the system and never changes it. Each curve's
// helpers are a set: a solve reads them in one canonical order, so one list
// gives one answer in any order, and the Jacobian's columns follow the order
// the helpers were added in.
class CalibrationSystem {
public:
    CalibrationSystem(Date reference_date, Interpolation interpolation, Extrapolation extrapolation)
        : reference_date_(reference_date), interpolation_(interpolation), extrapolation_(extrapolation) {}

    // Optional settings, set directly by the caller.
    std::optional<std::vector<Date>> pillars;            // a custom node grid (least squares)
    std::optional<double> smoothing;                     // zero-rate curvature penalty (least squares)
    std::optional<SplitSpec> split;                      // mixed interpolation (least squares)
    std::optional<PiecewiseDiscountCurve> fixed_discount;  // a discount curve not solved here (staged)
    SharedCurve base;                                    // solved curves are layers over it (least squares)
    std::optional<PeerCurves> peers;                     // curves of an earlier calibration
    // The FX book helpers read spots from: the caller's copy, which nothing
    // changes while the system lives (a copy of the book is cheap: it shares
    // its rate maps until written).
    std::shared_ptr<const fx::ExchangeRateManager> fx;

    // Declares the index self-discounting: its helpers, already added or
    // added later, pin the discount curve.
    CalibrationSystem with_self_discounting(std::string_view index) &&;
    // Realised fixings handed to every helper evaluation (a fixing store in
    // its source role); like `fx`, a copy nothing changes while the system lives.
    CalibrationSystem with_fixings(std::shared_ptr<const market::FixingSource> fixings) &&;
    // Routes the helper by its pillar curve; weight 1.0 keeps the staged route open.
    CalibrationSystem& add_weighted_helper(SharedHelper helper, double weight);
    CalibrationSystem& add_helper(SharedHelper helper) { return add_weighted_helper(std::move(helper), 1.0); }

    // The curves alone.
    std::expected<CalibratedCurves, BootstrapError> calibrate() const;
    // The curves and their Jacobian with respect to the quotes.
    std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> calibrate_lm(
        const LmSettings& settings = {}) const;

    // Queries of the solvers.
    bool needs_least_squares() const;
    std::expected<void, BootstrapError> validate_self_discounting() const;
    std::expected<void, BootstrapError> validate_peers() const;
    bool has_co_solved_reads() const;
    bool solves_index(std::string_view index) const;
    std::vector<std::string> self_discounting_indices() const;
    // The node grid of one slot: the custom pillars, else the helpers' pillar
    // dates sorted with duplicates collapsed.
    std::vector<Date> grid_for(std::span<const SharedHelper> helpers) const;
    // The split and the extrapolation applied to a seeded curve.
    std::expected<PiecewiseDiscountCurve, BootstrapError> shape_slot(PiecewiseDiscountCurve curve) const;
    // Every helper in system order: discount helpers, then each forward group
    // in ascending name order, each in insertion order; the weights alongside.
    std::vector<SharedHelper> flat_helpers() const;
    std::vector<double> flat_weights() const;
    // The pillar each helper's quote solves, in system order, each curve's
    // helpers read together (solved_pillar_dates).
    std::vector<Date> flat_solved_pillars() const;

    Date reference_date() const { return reference_date_; }
    Interpolation interpolation() const { return interpolation_; }
    Extrapolation extrapolation() const { return extrapolation_; }
    const std::vector<SharedHelper>& discount_helpers() const { return discount_helpers_; }
    const std::vector<double>& discount_weights() const { return discount_weights_; }
    const std::map<std::string, std::vector<SharedHelper>, std::less<>>& forward_groups() const {
        return forward_groups_;
    }
    const std::map<std::string, std::vector<double>, std::less<>>& forward_weights() const {
        return forward_weights_;
    }
    const std::set<std::string, std::less<>>& self_discounting() const { return self_discounting_; }
    const market::FixingSource* fixings() const { return fixings_.get(); }

private:
    // The same system with each curve's helpers in their canonical order
    // (canonical_helper_order); `to` receives, for each helper of its flat
    // list, the position of that helper in this system's flat list.
    CalibrationSystem in_canonical_order(std::vector<std::size_t>& to) const;
    // The solves, reading the helpers in the order they are held.
    std::expected<CalibratedCurves, BootstrapError> calibrate_as_held() const;
    std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> calibrate_lm_as_held(
        const LmSettings& settings) const;

    Date reference_date_;
    Interpolation interpolation_;
    Extrapolation extrapolation_;
    std::vector<SharedHelper> discount_helpers_;
    std::vector<double> discount_weights_;
    std::map<std::string, std::vector<SharedHelper>, std::less<>> forward_groups_;
    std::map<std::string, std::vector<double>, std::less<>> forward_weights_;
    std::set<std::string, std::less<>> self_discounting_;
    std::shared_ptr<const market::FixingSource> fixings_;
};

// The parameter vector of a solve: the log discount factors of every node
// after the anchor, slot by slot, nodes in date order.
struct SlotOffsets {
    std::vector<std::size_t> offsets;
    std::size_t total = 0;
};
SlotOffsets slot_offsets(std::span<const CurveSlot> slots);
std::vector<double> read_parameters(std::span<const CurveSlot> slots);
// The pillar date parameter j of the vector sets; none past its end.
std::optional<Date> parameter_pillar(std::span<const CurveSlot> slots, std::size_t j);
// Overwrites the free nodes as plain values; the anchor stays 0.
void write_parameters(std::span<CurveSlot> slots, std::span<const double> parameters);

// The curvature penalty: for each slot with three or more free nodes, one row
// per consecutive triple, lambda times the second difference of zero rates.
// The rows read the pillars' times alone, never the point.
std::vector<maths::BandRow> smoothing_band(std::span<const CurveSlot> slots, std::span<const std::size_t> offsets,
                                           double lambda);
// The same rows written out over all m parameters, with their values.
struct SmoothingRows {
    std::vector<std::vector<double>> rows;
    std::vector<double> values;
};
SmoothingRows smoothing_rows(std::span<const CurveSlot> slots, std::span<const std::size_t> offsets, std::size_t m,
                             double lambda);
// The rows' values alone, as smoothing_rows gives them, without forming the
// rows (a residual reads only these).
std::vector<double> smoothing_values(std::span<const CurveSlot> slots, double lambda);

}  // namespace zadezozad::curves
