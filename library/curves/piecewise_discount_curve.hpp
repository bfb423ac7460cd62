#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "curves/day_segment_index.hpp"
#include "curves/interpolation.hpp"
#include "curves/turn_nodes.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

// A second scheme beyond a boundary pillar (the mixed-interpolation form).
struct InterpSplit {
    std::size_t boundary = 1;  // position of the boundary pillar in the curve's dates
    Interpolation second = Interpolation::LogLinear;
    SharedMoments a_moments;   // the first scheme over the grid up to the boundary
    std::vector<double> b_grid;  // the grid from the boundary on, after a 0 for zero-rate schemes
    bool b_anchor = false;
    SharedMoments b_moments;

    std::string debug() const;
};

// The log discount factor at a node of a curve as a fixed combination of its
// pillars' (the anchor's takes none).
struct PillarWeights {
    std::array<std::pair<std::size_t, double>, DerivedNode::kMaxTerms> held{};  // (pillar, weight)
    std::size_t count = 0;

    std::span<const std::pair<std::size_t, double>> terms() const { return std::span(held).first(count); }
};

// Log discount factors at pillar dates, interpolated by one of the eleven
// schemes and anchored at the reference date with discount factor 1. Its
// pillars are the unknowns of every calibration; registered on the tape, they
// make every discount factor differentiable with respect to them. A curve
// carrying turns also has nodes that are no pillars: each turn's start (and a
// node past a last turn), derived from the pillars around it.
class PiecewiseDiscountCurve final : public YieldCurve {
public:
    // The shared builder: the anchor is prepended; each date must be strictly
    // after the one before it (the reference date counting as the first).
    // Without `day_table`, a log-linear curve reads its days by search (a
    // curve read at a few days only).
    static std::expected<PiecewiseDiscountCurve, CurveError> assemble(Date reference_date, std::span<const Date> dates,
                                                                      std::span<const ActiveReal> log_dfs,
                                                                      Interpolation interp, bool day_table = true);
    // Continuously compounded zero rates: log DF = -z * days / 365.
    static std::expected<PiecewiseDiscountCurve, CurveError> from_zero_rates(
        Date reference_date, std::span<const std::pair<Date, double>> pillars, Interpolation interp);
    static std::expected<PiecewiseDiscountCurve, CurveError> from_discount_factors(
        Date reference_date, std::span<const std::pair<Date, double>> pillars, Interpolation interp);

    // The log discount factors of `pillars`, refused as from_discount_factors
    // refuses them (in its order).
    static std::expected<std::vector<ActiveReal>, CurveError> checked_log_dfs(
        Date reference_date, std::span<const std::pair<Date, double>> pillars);
    // The curve that assemble builds on these nodes, carrying `turns` as
    // with_turns would, built once: a calibration's seed whose helpers quote
    // turns. The refusals are assemble's and then with_turns'.
    static std::expected<PiecewiseDiscountCurve, CurveError> assemble_with_turns(Date reference_date,
                                                                                std::span<const Date> dates,
                                                                                std::span<const ActiveReal> log_dfs,
                                                                                Interpolation interp,
                                                                                std::span<const TurnWindow> turns);

    // The curve with `second` used beyond `boundary`, which must be a pillar
    // date with at least one date on each side.
    std::expected<PiecewiseDiscountCurve, CurveError> with_interpolation_split(Date boundary,
                                                                               Interpolation second) const&;
    std::expected<PiecewiseDiscountCurve, CurveError> with_interpolation_split(Date boundary,
                                                                               Interpolation second) &&;
    PiecewiseDiscountCurve with_extrapolation(Extrapolation extrapolation) const;
    // The curve with each turn's rate on the turn's own days (turn_nodes.hpp):
    // a log-linear curve without a split, whose pillars are its nodes so far.
    std::expected<PiecewiseDiscountCurve, CurveError> with_turns(std::span<const TurnWindow> turns) const;
    // A step of building the curve (a solver's, a builder's, the step view's
    // reading of its tail): the curve keeps its origin.
    void set_extrapolation(Extrapolation extrapolation) { extrapolation_ = extrapolation; }

    // The calibration that solved this curve, kept by copies; none once any
    // pillar, the scheme or the tail is changed. A calibration marks each
    // curve it solved with a fresh origin.
    CurveOrigin origin() const { return origin_; }
    void mark_solved();

    // The interpolated log discount factor: the hot path of all pricing.
    ActiveReal log_df(Date date) const;
    // One row per date, anchor included: the zero rate (0 at the anchor) or the discount factor.
    std::vector<std::pair<Date, double>> nodes(bool zero_rates) const;
    // dDF(date)/dz for each pillar's zero rate, by one recording on this thread's tape.
    std::expected<std::vector<std::pair<Date, double>>, CurveError> zero_rate_sensitivities(Date date) const;
    // Registers the pillar ordinates on the active tape without copying the curve.
    void register_pillars_in_place();

    const std::vector<Date>& dates() const { return dates_; }
    const std::vector<double>& taus() const { return taus_; }
    const std::vector<ActiveReal>& log_dfs() const { return log_dfs_; }
    const time::TauAnchor& tau_anchor() const { return tau_anchor_; }
    Interpolation interp() const { return interp_; }
    const SharedMoments& cubic_moments() const { return cubic_moments_; }
    // The spline moments of the ordinates under a spline scheme (the split's
    // first), on the grid the scheme runs over; empty for the others.
    std::span<const double> ordinate_moments() const { return splines_[0].values; }
    Extrapolation extrapolation() const { return extrapolation_; }
    const std::optional<InterpSplit>& split() const { return split_; }
    // The pillars: every node after the anchor, less the derived ones.
    std::size_t pillar_count() const { return layout_ ? layout_->pillars.size() : dates_.size() - 1; }
    std::size_t pillar_node(std::size_t pillar) const { return layout_ ? layout_->pillars.at(pillar) : pillar + 1; }
    std::vector<Date> pillar_dates() const;
    const ActiveReal& pillar_log_df(std::size_t pillar) const { return log_dfs_.at(pillar_node(pillar)); }
    // Replaces one pillar's ordinate (pillar 0 is the first date after the
    // anchor) and the derived nodes that follow it; for solvers that move the
    // pillars of the curve they solve.
    void set_pillar_log_df(std::size_t pillar, ActiveReal value);
    // Replaces the ordinates of the pillars from `first` on, one per value,
    // and derives the nodes they feed once each: a solver moving several
    // pillars of a segment at a time records each derived node once.
    void set_pillar_log_dfs(std::size_t first, std::span<const ActiveReal> values);
    // The pillars the log discount factor at `date` is made of, where the
    // date is a node of the curve (the anchor, a pillar or a derived node);
    // none elsewhere, where it interpolates between nodes.
    std::optional<PillarWeights> node_weights(Date date) const;
    // The pillars the log discount factor at `date` reads, ascending: the
    // nodes its scheme (or the split's, or the tail's) may read there, or
    // with `reads` Direct those it reads other than through a knot forward a
    // bound can hold (interpolation.hpp's ordinates_read), each derived node
    // by the pillars it follows. None on or before the reference date.
    std::vector<std::size_t> pillars_read_at(Date date, OrdinateReads reads = OrdinateReads::Possible) const;
    // The same appended to `out`, unsorted and possibly repeated; true where
    // the factor there reads the curve's level too: it is not scaled as every
    // pillar's factor is scaled alike (a date on or before the reference
    // date, one whose nodes include the anchor, any date of a zero-rate
    // scheme, whose factors scale by their times, or of a curve with turns).
    bool append_pillars_read_at(Date date, std::vector<std::size_t>& out,
                                OrdinateReads reads = OrdinateReads::Possible) const;
    // The same for several dates (read fastest in ascending order): true
    // where any of them reads the level.
    bool append_pillars_read_at(std::span<const Date> dates, std::vector<std::size_t>& out,
                                OrdinateReads reads = OrdinateReads::Possible) const;
    // How many pillars, from the first, the curve reads up to `date`: those
    // dated on or before it and those the derived nodes there follow (a turn
    // start follows the pillar closing its segment).
    std::size_t pillars_read_through(Date date) const;

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    ActiveReal discount(Date date) const override;
    // The dates, and for a step scheme the day before each date its factor
    // jumps on: read in whole days, the factor is then log-linear between them.
    // The day nodes, and under the monotone-convex scheme the days either side
    // of each point inside a segment where its forward's slope kinks.
    std::vector<Date> node_dates() const override;
    const std::vector<Date>& day_nodes() const { return day_nodes_; }
    // node_dates without a copy, where the curve keeps them: always, but for
    // a monotone-convex curve's inner breaks while a solver moves its
    // ordinates (they are kept once it is built or solved).
    std::optional<std::span<const Date>> kept_node_dates() const {
        if (!has_inner_breaks()) return day_nodes_;
        if (inner_breaks_kept_) return inner_break_nodes_;
        return std::nullopt;
    }
    // Whether node_dates holds more than the day nodes: the monotone-convex
    // scheme's inner breaks, which move with the ordinates.
    bool has_inner_breaks() const {
        return interp_ == Interpolation::ConvexMonotone || (split_ && split_->second == Interpolation::ConvexMonotone);
    }
    // A log-linear or step scheme (or a split of two) over whole days.
    bool log_linear_between_nodes() const override;
    ActiveReal zero_rate(Date date) const override;
    ActiveReal forward_rate(Date start, Date end) const override;
    // Log-linear without a split or a continued tail: the bracket walks
    // forward with the days instead of being searched for each.
    void discount_run(Date first, std::span<double> out) const override;
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    RiskRows risk_contributions(const Tape& tape) const override;
    CurveBox clone_box() const override { return std::make_unique<PiecewiseDiscountCurve>(*this); }

private:
    PiecewiseDiscountCurve() = default;
    // A discount factor no curve takes: not positive, or not finite.
    static std::optional<CurveError> factor_refusal(std::span<const std::pair<Date, double>> pillars);
    // A node no curve takes: not after the node before it, or a factor that
    // is not a normal double.
    static std::optional<CurveError> node_refusal(Date before, Date date, double log_df);

    void require_on_or_after_reference(Date date) const;
    // Recomputes the derived nodes from the pillars (those `pillar` feeds,
    // when given), on the tape when a pillar is registered on the active one.
    void derive_nodes(std::optional<std::size_t> pillar = std::nullopt);
    // Recomputes the derived nodes that the pillars [first, last] feed.
    void derive_nodes_fed_by(std::size_t first, std::size_t last);
    void derive_node(const DerivedNode& derived);
    void find_day_nodes();
    // The day nodes with the monotone-convex scheme's inner breaks, from the
    // ordinates as they stand.
    std::vector<Date> nodes_with_inner_breaks() const;
    // Keeps nodes_with_inner_breaks for node_dates (after the ordinates are
    // final: built, split or solved).
    void keep_inner_breaks();
    // The spline schemes' moments of the ordinates, recorded when `record`
    // and an ordinate is on the active tape.
    void solve_splines(bool record);
    // Whether the scheme (or a split's) keeps spline moments to solve.
    bool has_splines() const;
    ActiveReal spline_or_scheme(Interpolation scheme, const SharedMoments& moments, std::span<const double> taus,
                                std::span<const ActiveReal> ordinates, const SplineMoments& spline, double t) const;

    Date reference_date_;
    std::vector<Date> dates_;
    std::vector<Date> day_nodes_;
    // node_dates under a monotone-convex scheme, while `inner_breaks_kept_`:
    // a step that moves an ordinate clears that until the curve is solved.
    std::vector<Date> inner_break_nodes_;
    bool inner_breaks_kept_ = false;
    std::vector<double> taus_;
    std::vector<ActiveReal> log_dfs_;
    time::TauAnchor tau_anchor_;
    Interpolation interp_ = Interpolation::LogLinear;
    SharedMoments cubic_moments_;
    // The moments of the ordinates under the scheme (or the split's first
    // scheme) and under the split's second, where they are splines.
    std::array<SplineMoments, 2> splines_;
    Extrapolation extrapolation_ = Extrapolation::Flat;
    std::optional<InterpSplit> split_;
    // The segment of each day for the log-linear scheme (null for the others);
    // it reads the dates only, so solvers moving the ordinates keep it.
    SharedDayIndex day_index_;
    // Which nodes are pillars and which derive from them; none: every node
    // after the anchor is a pillar. Shared by copies, as it reads no ordinate.
    std::shared_ptr<const NodeLayout> layout_;
    CurveOrigin origin_ = kNoOrigin;
};

}  // namespace zadezozad::curves
