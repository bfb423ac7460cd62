/*
 * Builds, changes and queries a discount curve kept as log discount factors on dated nodes, node 0
 * being the reference date. The factories from zero rates, discount factors or turns end in
 * assemble, which checks the nodes and prepares the lookup data; a split or a set of turns is laid
 * over an assembled curve. Discount factors, zero rates and forwards reduce to log_df, and
 * discount_run repeats its log-linear arithmetic for a run of days. When pillars move, the derived
 * nodes are refreshed before the spline moments, since the moments are solved from all node
 * ordinates. Risk registers the pillars on a tape, sweeps back from a result and reads one adjoint
 * per pillar.
 */
#include "curves/piecewise_discount_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/panic.hpp"
#include "curves/debug_format.hpp"
#include "curves/rate_laws.hpp"
#include "curves/step_day_nodes.hpp"

namespace zadezozad::curves {

std::string InterpSplit::debug() const {
    return fmt::format(
        "InterpSplit {{ boundary: {}, second: {}, a_moments: {}, b_grid: {}, b_anchor: {}, b_moments: {} }}", boundary,
        debug_name(second), debug_option(a_moments), debug_f64_list(b_grid), b_anchor, debug_option(b_moments));
}

// Pillar k of the input becomes node k + 1, because node 0 is the reference date at time 0 with
// log factor 0. The lookup data (day nodes, spline moments, day index) is derived from the
// finished node lists, so it has to be built after the loop.
std::expected<PiecewiseDiscountCurve, CurveError> PiecewiseDiscountCurve::assemble(Date reference_date,
                                                                                    std::span<const Date> dates,
                                                                                    std::span<const ActiveReal> log_dfs,
                                                                                    Interpolation interp,
                                                                                    bool day_table) {
    // One pillar at least means two nodes at least, which log_df depends on when it reads node n -
    // 2.
    if (dates.empty()) return std::unexpected(CurveError::no_pillars());
    if (dates.size() > kMaxPillars) return std::unexpected(CurveError::too_many_pillars(dates.size()));
    if (dates.size() != log_dfs.size()) {
        return std::unexpected(CurveError::length_mismatch("discount curve pillars", dates.size(), log_dfs.size()));
    }
    PiecewiseDiscountCurve curve;
    curve.reference_date_ = reference_date;
    curve.dates_.reserve(dates.size() + 1);
    curve.taus_.reserve(dates.size() + 1);
    curve.log_dfs_.reserve(dates.size() + 1);
    curve.dates_.push_back(reference_date);
    curve.taus_.push_back(0.0);
    curve.log_dfs_.push_back(ActiveReal(0.0));
    for (std::size_t k = 0; k < dates.size(); ++k) {
        // For the first pillar dates_.back() is the reference date, so this one test refuses both
        // a pillar on or before the reference date and two pillars out of order or on the same
        // day.
        if (auto refusal = node_refusal(curve.dates_.back(), dates[k], log_dfs[k].value())) {
            return std::unexpected(std::move(*refusal));
        }
        curve.dates_.push_back(dates[k]);
        curve.taus_.push_back(days_over_365(reference_date, dates[k]));
        curve.log_dfs_.push_back(log_dfs[k]);
    }
    curve.tau_anchor_ = time::TauAnchor::days_over_365(reference_date);
    curve.interp_ = interp;
    curve.find_day_nodes();
    // The moments depend on the times and the scheme alone, not on the ordinates, so copies of the
    // curve can share them while their ordinates move. They must be set before solve_splines,
    // which does nothing for an unsplit curve when they are null.
    curve.cubic_moments_ = CubicMoments::for_kind(interp, curve.taus_);
    curve.solve_splines(true);
    // Only the log-linear branch of log_df reads this index. A caller that needs just a few
    // readings passes day_table as false and gets the ordinary segment search, with the same
    // values.
    if (interp == Interpolation::LogLinear && day_table) {
        std::vector<std::int64_t> days;
        days.reserve(curve.dates_.size());
        for (const Date date : curve.dates_) days.push_back(date - reference_date);
        curve.day_index_ = DaySegmentIndex::for_days(days);
    }
    return curve;
}

// Takes the previous node's date, so it can run while nodes are being added. The checks go from
// date to log factor to factor: a log factor of -740 is finite but its factor is subnormal, and
// one of 710 overflows to infinity, so both pass the second check and are refused by the third.
std::optional<CurveError> PiecewiseDiscountCurve::node_refusal(Date before, Date date, double log_df) {
    if (date <= before) return CurveError::not_ascending();
    if (!std::isfinite(log_df)) return CurveError::non_finite_at("log discount factor", date, log_df);
    // A pillar factor of 0, a subnormal or one past the largest double
    // would carry underflow or overflow into every query near it.
    if (const double df = std::exp(log_df); !std::isnormal(df)) return CurveError::abnormal_discount(date, df);
    return std::nullopt;
}

std::optional<CurveError> PiecewiseDiscountCurve::factor_refusal(std::span<const std::pair<Date, double>> pillars) {
    // Positivity is checked over every factor before the order of the dates.
    for (const auto& pillar : pillars) {
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused here too. The second loop then has only positive infinity left to catch.
        if (!(pillar.second > 0.0)) return CurveError::non_positive_discount();
    }
    for (const auto& [date, df] : pillars) {
        if (!std::isfinite(df)) return CurveError::non_finite_at("discount factor", date, df);
    }
    return std::nullopt;
}

// Gives the refusals that from_discount_factors would give, in the same order, without building a
// curve: the factors first, then an empty or oversized list, then each node against the one before
// it.
std::expected<std::vector<ActiveReal>, CurveError> PiecewiseDiscountCurve::checked_log_dfs(
    Date reference_date, std::span<const std::pair<Date, double>> pillars) {
    if (auto refusal = factor_refusal(pillars)) return std::unexpected(std::move(*refusal));
    if (pillars.empty()) return std::unexpected(CurveError::no_pillars());
    if (pillars.size() > kMaxPillars) return std::unexpected(CurveError::too_many_pillars(pillars.size()));
    std::vector<ActiveReal> log_dfs;
    log_dfs.reserve(pillars.size());
    Date before = reference_date;
    for (const auto& [date, df] : pillars) {
        const double log_df = std::log(df);
        if (auto refusal = node_refusal(before, date, log_df)) return std::unexpected(std::move(*refusal));
        log_dfs.emplace_back(log_df);
        before = date;
    }
    return log_dfs;
}

std::expected<PiecewiseDiscountCurve, CurveError> PiecewiseDiscountCurve::from_zero_rates(
    Date reference_date, std::span<const std::pair<Date, double>> pillars, Interpolation interp) {
    std::vector<Date> dates;
    std::vector<ActiveReal> log_dfs;
    dates.reserve(pillars.size());
    log_dfs.reserve(pillars.size());
    for (const auto& [date, zero] : pillars) {
        if (!std::isfinite(zero)) return std::unexpected(CurveError::non_finite_at("zero rate", date, zero));
        dates.push_back(date);
        // From y = -z t with t in days over 365: a zero rate of 0.05 at 730 days gives -0.1, a
        // factor of about 0.905. A date before the reference date yields a number here as well,
        // and assemble then refuses it by its order.
        log_dfs.emplace_back(-zero * static_cast<double>(date - reference_date) / 365.0);
    }
    return assemble(reference_date, dates, log_dfs, interp);
}

std::expected<PiecewiseDiscountCurve, CurveError> PiecewiseDiscountCurve::from_discount_factors(
    Date reference_date, std::span<const std::pair<Date, double>> pillars, Interpolation interp) {
    // Has to come before the logarithms: the log of a negative factor is NaN, and assemble would
    // then report a non-finite log factor in place of a non-positive discount factor.
    if (auto refusal = factor_refusal(pillars)) return std::unexpected(std::move(*refusal));
    std::vector<Date> dates;
    std::vector<ActiveReal> log_dfs;
    dates.reserve(pillars.size());
    log_dfs.reserve(pillars.size());
    for (const auto& [date, df] : pillars) {
        dates.push_back(date);
        log_dfs.emplace_back(std::log(df));
    }
    return assemble(reference_date, dates, log_dfs, interp);
}

std::expected<PiecewiseDiscountCurve, CurveError> PiecewiseDiscountCurve::with_interpolation_split(
    Date boundary, Interpolation second) const& {
    // The temporary copy selects the && overload below, so this curve keeps its state whether the
    // split is accepted or refused.
    return PiecewiseDiscountCurve(*this).with_interpolation_split(boundary, second);
}

// Every refusal comes before the first member is written, so a refused split leaves the curve as
// it was. The day index of the unsplit curve stays in place, but log_df reads it only when there
// is no split.
std::expected<PiecewiseDiscountCurve, CurveError> PiecewiseDiscountCurve::with_interpolation_split(
    Date boundary, Interpolation second) && {
    if (layout_) {
        return std::unexpected(CurveError::of(CurveError::Kind::InvalidInput,
                                              "a curve carrying turns takes one log-linear scheme, not a split"));
    }
    const auto it = std::find(dates_.begin(), dates_.end(), boundary);
    const auto position = static_cast<std::size_t>(it - dates_.begin());
    // The boundary must be a pillar with at least one segment on each side. With nodes 0 to 4,
    // positions 1, 2 and 3 are accepted; the reference date and the last pillar are not.
    if (it == dates_.end() || position == 0 || position + 1 >= dates_.size()) {
        return std::unexpected(CurveError::bad_split_boundary(boundary));
    }
    InterpSplit split;
    split.boundary = position;
    split.second = second;
    split.a_moments = CubicMoments::for_kind(interp_, std::span(taus_).first(position + 1));
    // A zero-rate scheme drops the first point of its grid, so a time 0 is put in front for it to
    // drop and the boundary pillar stays in use. With taus 0, 1, 2, 5, 10 split at position 2, the
    // second grid is 0, 2, 5, 10 for a zero-rate scheme and 2, 5, 10 for any other.
    split.b_anchor = is_zero_rate_scheme(second);
    if (split.b_anchor) split.b_grid.push_back(0.0);
    split.b_grid.insert(split.b_grid.end(), taus_.begin() + static_cast<std::ptrdiff_t>(position), taus_.end());
    split.b_moments = CubicMoments::for_kind(second, split.b_grid);
    // The split has to be in place before the two calls below, as both read split_ to decide which
    // nodes belong to which scheme. The origin is dropped because the curve now reads differently
    // between its pillars.
    split_ = std::move(split);
    origin_ = kNoOrigin;
    find_day_nodes();
    solve_splines(true);
    return std::move(*this);
}

namespace {

// The start's level is a flat forward: only log-linear nodes hold it there.
CurveError turns_need_log_linear() {
    return CurveError::of(CurveError::Kind::InvalidInput,
                          "a turn lies on its own days only on a log-linear curve, whose forward is flat between nodes");
}

}  // namespace

std::expected<PiecewiseDiscountCurve, CurveError> PiecewiseDiscountCurve::with_turns(
    std::span<const TurnWindow> turns) const {
    // This test comes before the one for an empty list, so a split or non-log-linear curve is
    // refused even when no turns are given, whereas assemble_with_turns accepts any scheme in that
    // case.
    if (interp_ != Interpolation::LogLinear || split_) return std::unexpected(turns_need_log_linear());
    if (layout_) panic("with_turns: the curve carries its turns already");
    if (turns.empty()) return *this;
    // This curve's nodes keep their ordinates; a pillar between them reads
    // them as this curve does (its day table finds the segment the search does).
    auto turned = assemble_with_turns(reference_date_, std::span(dates_).subspan(1), std::span(log_dfs_).subspan(1),
                                      interp_, turns);
    // The turned curve is assembled from scratch and knows nothing of this curve's rule past the
    // last pillar, so the rule is carried over here.
    if (turned) turned->extrapolation_ = extrapolation_;
    return turned;
}

// Works in three steps: turn_nodes lays out the dates, each pillar node gets its ordinate, and the
// curve is assembled with 0 standing in at the derived nodes. A log factor of 0 is a factor of 1,
// so those nodes pass the checks in assemble until derive_nodes overwrites them.
std::expected<PiecewiseDiscountCurve, CurveError> PiecewiseDiscountCurve::assemble_with_turns(
    Date reference_date, std::span<const Date> dates, std::span<const ActiveReal> log_dfs, Interpolation interp,
    std::span<const TurnWindow> turns) {
    if (turns.empty()) return assemble(reference_date, dates, log_dfs, interp);
    if (interp != Interpolation::LogLinear) return std::unexpected(turns_need_log_linear());
    if (dates.size() != log_dfs.size()) {
        return std::unexpected(CurveError::length_mismatch("discount curve pillars", dates.size(), log_dfs.size()));
    }
    auto placed = turn_nodes(reference_date, dates, turns);
    if (!placed) return std::unexpected(std::move(placed.error()));
    // A pillar on a given date takes its ordinate there; one that is not (the
    // start of turns ending on a shared pillar) starts where the curve on the
    // given nodes reads that day. Derived nodes follow from them.
    std::vector<ActiveReal> pillar_log_dfs(placed->dates.size(), ActiveReal(0.0));
    std::optional<PiecewiseDiscountCurve> given;
    for (const std::size_t node : placed->layout.pillars) {
        // Layout node numbers count the reference date as node 0, while placed->dates and
        // pillar_log_dfs leave it out: node 3 is entry 2 in both.
        const Date date = placed->dates[node - 1];
        const auto it = std::lower_bound(dates.begin(), dates.end(), date);
        if (it != dates.end() && *it == date) {
            pillar_log_dfs[node - 1] = log_dfs[static_cast<std::size_t>(it - dates.begin())];
            continue;
        }
        // The curve on the given nodes is built at most once, and only if some pillar falls on a
        // day that has no given ordinate. It serves a few readings, so it goes without a day
        // table.
        if (!given) {
            auto built = assemble(reference_date, dates, log_dfs, interp, false);
            if (!built) return std::unexpected(std::move(built.error()));
            given = std::move(*built);
        }
        // Taking the value alone drops any link to the tape: this node is a pillar in its own
        // right, with a starting level and no recorded dependence on the given ordinates.
        pillar_log_dfs[node - 1] = ActiveReal(given->log_df(date).value());
    }
    auto curve = assemble(reference_date, placed->dates, pillar_log_dfs, Interpolation::LogLinear);
    if (!curve) return std::unexpected(std::move(curve.error()));
    curve->layout_ = std::make_shared<const NodeLayout>(std::move(placed->layout));
    curve->derive_nodes();
    return curve;
}

// Sets one derived node to the weighted sum of the pillar ordinates it follows. It is recorded as
// a statement only when a term has a slot and a tape is active; otherwise the plain sum is stored.
void PiecewiseDiscountCurve::derive_node(const DerivedNode& derived) {
    bool taped = false;
    double value = 0.0;
    const auto terms = derived.terms();
    for (const auto& [node, weight] : terms) {
        value += weight * log_dfs_[node].value();
        taped = taped || log_dfs_[node].has_slot();
    }
    // A value recorded with no pillar on the tape would carry a slot of a
    // recording that ends before the curve is read again.
    if (!taped || active_tape_or_null() == nullptr) {
        log_dfs_[derived.node] = ActiveReal(value);
        return;
    }
    // A node follows three pillars at most (turn_nodes.hpp): no allocation.
    constexpr std::size_t kTerms = DerivedNode::kMaxTerms;
    std::array<ActiveReal, kTerms> values;
    std::array<double, kTerms> weights{};
    for (std::size_t t = 0; t < terms.size(); ++t) {
        values[t] = log_dfs_[terms[t].first];
        weights[t] = terms[t].second;
    }
    log_dfs_[derived.node] = weighted_sum(std::span(values).first(terms.size()),
                                          std::span<const double>(weights).first(terms.size()));
}

// With a pillar, refreshes just the derived nodes it feeds; without one, all of them. Derived
// nodes read pillars and not each other, so the order of the loop does not matter.
void PiecewiseDiscountCurve::derive_nodes(std::optional<std::size_t> pillar) {
    if (!layout_) return;
    if (pillar) {
        for (const std::size_t d : layout_->feeds(*pillar)) derive_node(layout_->derived[d]);
        return;
    }
    for (const DerivedNode& derived : layout_->derived) derive_node(derived);
}

// Both ends of the run are included. The layout lists derived indices pillar by pillar, with
// pillar p's share at fed_from[p] up to fed_from[p + 1], so a run's share is one slice: with
// fed_from 0, 2, 3, 5, the run from pillar 1 to 2 takes entries 2, 3 and 4.
void PiecewiseDiscountCurve::derive_nodes_fed_by(std::size_t first, std::size_t last) {
    if (!layout_) return;
    if (first == last) {
        derive_nodes(first);
        return;
    }
    // A derived node reads the pillars around it, so those fed by a run of
    // pillars lie between the first and the last of them in node order; one
    // between them that the run does not feed derives to what it holds.
    const std::span<const std::size_t> fed = std::span(layout_->fed).subspan(
        layout_->fed_from.at(first), layout_->fed_from.at(last + 1) - layout_->fed_from.at(first));
    if (fed.empty()) return;
    // Two pillars of the run may feed the same derived node, so the slice can name it twice.
    // Walking from the lowest index to the highest derives each node once.
    const auto [low, high] = std::minmax_element(fed.begin(), fed.end());
    for (std::size_t d = *low; d <= *high; ++d) derive_node(layout_->derived[d]);
}

// Counts the leading pillars on which the nodes dated at or before the date depend. With pillars
// at nodes 1, 2 and 5 and node 3 derived from nodes 2 and 5, a date on node 3 has two pillars
// behind it, but the derived node reaches node 5, so the answer is 3.
std::size_t PiecewiseDiscountCurve::pillars_read_through(Date date) const {
    const std::size_t dated = static_cast<std::size_t>(
        std::upper_bound(dates_.begin() + 1, dates_.end(), date) - (dates_.begin() + 1));
    if (!layout_) return dated;
    std::size_t read = static_cast<std::size_t>(
        std::upper_bound(layout_->pillars.begin(), layout_->pillars.end(), dated) - layout_->pillars.begin());
    // The pillars a node reads reach as far as its latest one: the latest
    // node any derived node up to the date reads, kept by the layout.
    const auto upto = std::upper_bound(layout_->derived.begin(), layout_->derived.end(), dated,
                                       [](std::size_t node, const DerivedNode& derived) { return node < derived.node; });
    if (upto == layout_->derived.begin()) return read;
    const auto at = std::lower_bound(layout_->pillars.begin(), layout_->pillars.end(), (upto - 1)->reads_through);
    return std::max(read, static_cast<std::size_t>(at - layout_->pillars.begin()) + 1);
}

std::vector<std::size_t> PiecewiseDiscountCurve::pillars_read_at(Date date, OrdinateReads reads) const {
    std::vector<std::size_t> pillars;
    (void)append_pillars_read_at(date, pillars, reads);
    // Neighbouring segments and derived nodes can name the same pillar more than once, and the
    // append functions keep such repeats, so they are sorted and removed here.
    std::sort(pillars.begin(), pillars.end());
    pillars.erase(std::unique(pillars.begin(), pillars.end()), pillars.end());
    return pillars;
}

bool PiecewiseDiscountCurve::append_pillars_read_at(std::span<const Date> dates, std::vector<std::size_t>& out,
                                                    OrdinateReads reads) const {
    if (interp_ != Interpolation::LogLinear || split_ || layout_) {
        bool level = false;
        // The call stands to the left of the || on purpose: the other way round, a level already
        // true would skip the call and that date's pillars would not be appended.
        for (const Date date : dates) level = append_pillars_read_at(date, out, reads) || level;
        return level;
    }
    // Log-linear on pillars alone: a date reads the node it falls on, else
    // the two around it (past the last, the last two), found by a search
    // from the last date's node on; the anchor's node is the level.
    const std::size_t n = dates_.size();
    bool level = false;
    std::size_t j = 1;
    for (const Date date : dates) {
        if (!(reference_date_ < date)) {
            level = true;
            continue;
        }
        // The search needs node j - 1 to lie before the date. While dates ascend, it carries on
        // from the last position; a date that steps back to or before that node restarts it at 1,
        // so unsorted dates cost time but give the same answer.
        if (dates_[j - 1] >= date) j = 1;
        j = static_cast<std::size_t>(std::lower_bound(dates_.begin() + static_cast<std::ptrdiff_t>(j), dates_.end(), date) -
                                     dates_.begin());
        // Node j is pillar j - 1. With nodes 0 to 3 (n = 4), a date on node 2 reads pillar 1, a
        // date between nodes 1 and 2 has j = 2 and reads pillars 0 and 1, and a date past node 3
        // has j = 4 and reads pillars 1 and 2.
        if (j < n && dates_[j] == date) {
            out.push_back(j - 1);
        } else if (j == n) {
            if (n > 2) out.push_back(n - 3);
            // With a single pillar the last segment starts at the reference date, so the tail is
            // read against its fixed level.
            level = level || n == 2;
            out.push_back(n - 2);
        } else {
            if (j > 1) out.push_back(j - 2);
            level = level || j == 1;
            out.push_back(j - 1);
        }
    }
    return level;
}

bool PiecewiseDiscountCurve::append_pillars_read_at(Date date, std::vector<std::size_t>& out,
                                                    OrdinateReads reads) const {
    if (!(reference_date_ < date)) return true;
    const double t = days_over_365(reference_date_, date);
    const std::size_t n = taus_.size();
    // The nodes log_df reads, by its own branches, appended to `out`.
    const std::size_t from = out.size();
    const Interpolation tail = split_ ? split_->second : interp_;
    // This has to stay the same test as the tail branch of log_df, including the n > 2 condition
    // below; if the two part, the pillars reported are no longer those the value depends on.
    const bool past_last = t > taus_[n - 1] && (extrapolation_ == Extrapolation::Continue || !is_zero_rate_scheme(tail));
    if (past_last && (!is_zero_rate_scheme(tail) || n > 2)) {
        out.push_back(n - 2);
        out.push_back(n - 1);
    } else if (!split_) {
        append_ordinates_read(interp_, taus_, t, 0, out, reads);
    } else {
        const InterpSplit& split = *split_;
        const std::size_t b = split.boundary;
        if (t <= taus_[b]) {
            append_ordinates_read(interp_, std::span(taus_).first(b + 1), t, 0, out, reads);
        } else if (!split.b_anchor) {
            // The offset turns a position in the second grid into a node number. That grid starts
            // at the boundary here, so with b = 3 ordinate 0 is node 3. The spline case below has
            // a point in front, so its ordinate 1 is node 3 and the offset is b - 1.
            append_ordinates_read(split.second, split.b_grid, t, b, out, reads);
        } else if (split.b_moments) {
            // The spline's first ordinate stands in for the anchor and is never read.
            append_ordinates_read(split.second, split.b_grid, t, b - 1, out, reads);
        } else {
            // Ordinate 0 is the anchor's constant 0, ordinate k the node b + k - 1.
            const std::size_t at = out.size();
            append_ordinates_read(split.second, split.b_grid, t, 0, out, reads);
            std::size_t kept = at;
            for (std::size_t k = at; k < out.size(); ++k) {
                if (out[k] > 0) out[kept++] = b + out[k] - 1;
            }
            out.resize(kept);
        }
    }
    // A zero-rate scheme's factors scale by their times, not alike.
    bool level = is_zero_rate_scheme(interp_) || (split_ && is_zero_rate_scheme(split_->second)) || layout_ != nullptr;
    // Each node by the pillars it is: the anchor none, a derived node those it follows.
    if (!layout_) {
        // Rewrites in place only the entries this call added, so what earlier dates appended to
        // the list is kept.
        std::size_t kept = from;
        for (std::size_t k = from; k < out.size(); ++k) {
            if (out[k] > 0) {
                out[kept++] = out[k] - 1;
            } else {
                level = true;
            }
        }
        out.resize(kept);
        return level;
    }
    // The node numbers are copied out first because one derived node may expand into several
    // pillars, which would overwrite entries not yet read.
    const std::vector<std::size_t> nodes(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
    out.resize(from);
    for (const std::size_t node : nodes) {
        if (node == 0) continue;
        const auto weights = node_weights(dates_[node]);
        if (!weights) panic("pillars_read_at: every node is the anchor, a pillar or derived");
        for (const auto& [pillar, weight] : weights->terms()) {
            if (weight != 0.0) out.push_back(pillar);
        }
    }
    return level;
}

// Tells two cases apart: a date that is no node gives nullopt, while the reference date gives an
// empty set of weights, since its ordinate is fixed and follows no pillar. A pillar follows itself
// with weight 1.
std::optional<PillarWeights> PiecewiseDiscountCurve::node_weights(Date date) const {
    const auto at = std::lower_bound(dates_.begin(), dates_.end(), date);
    if (at == dates_.end() || *at != date) return std::nullopt;
    const auto node = static_cast<std::size_t>(at - dates_.begin());
    PillarWeights weights;
    if (node == 0) return weights;
    if (!layout_) {
        weights.held[weights.count++] = {node - 1, 1.0};
        return weights;
    }
    // Finds a node's pillar number by its place in the ascending list of pillar nodes: with
    // pillars at nodes 1, 2 and 5, node 5 is pillar 2 and node 3 is none.
    const auto pillar_of = [&](std::size_t n) -> std::optional<std::size_t> {
        const auto p = std::lower_bound(layout_->pillars.begin(), layout_->pillars.end(), n);
        if (p == layout_->pillars.end() || *p != n) return std::nullopt;
        return static_cast<std::size_t>(p - layout_->pillars.begin());
    };
    if (const auto p = pillar_of(node)) {
        weights.held[weights.count++] = {*p, 1.0};
        return weights;
    }
    const auto derived = std::lower_bound(layout_->derived.begin(), layout_->derived.end(), node,
                                          [](const DerivedNode& d, std::size_t n) { return d.node < n; });
    if (derived == layout_->derived.end() || derived->node != node) panic("node_weights: a node is a pillar or derived");
    for (const auto& [term, weight] : derived->terms()) {
        const auto p = pillar_of(term);
        if (!p) panic("node_weights: a derived node reads pillars only");
        weights.held[weights.count++] = {*p, weight};
    }
    return weights;
}

std::vector<Date> PiecewiseDiscountCurve::pillar_dates() const {
    std::vector<Date> dates;
    dates.reserve(pillar_count());
    for (std::size_t p = 0; p < pillar_count(); ++p) dates.push_back(dates_[pillar_node(p)]);
    return dates;
}

PiecewiseDiscountCurve PiecewiseDiscountCurve::with_extrapolation(Extrapolation extrapolation) const {
    PiecewiseDiscountCurve copy(*this);
    copy.extrapolation_ = extrapolation;
    // The origin ties risk rows to the curve that mark_solved stamped. It survives a copy under
    // the same rule but not a change of rule, which alters the values past the last pillar.
    if (extrapolation != extrapolation_) copy.origin_ = kNoOrigin;
    return copy;
}

void PiecewiseDiscountCurve::require_on_or_after_reference(Date date) const {
    if (is_before_reference(date, reference_date_)) {
        panic(CurveError::before_reference_date(date, reference_date_).display());
    }
}

// The tail is tried first, then the day index, then the single scheme, then the two parts of a
// split. Code that lists the pillars read or evaluates runs of days follows these branches and
// must change with them.
ActiveReal PiecewiseDiscountCurve::log_df(Date date) const {
    require_on_or_after_reference(date);
    const double t = days_over_365(reference_date_, date);
    const std::size_t n = taus_.size();

    // Beyond the last pillar a discount-factor scheme carries the last
    // segment's forward on (under either rule); a zero-rate scheme holds its
    // last zero rate flat, or continues its slope under Continue.
    const Interpolation tail = split_ ? split_->second : interp_;
    if (t > taus_[n - 1] && (extrapolation_ == Extrapolation::Continue || !is_zero_rate_scheme(tail))) {
        const double ta = taus_[n - 2];
        const double tb = taus_[n - 1];
        const ActiveReal& ya = log_dfs_[n - 2];
        const ActiveReal& yb = log_dfs_[n - 1];
        // The distance past the last node in units of the last segment: with log factors -0.02 at
        // 1 year and -0.05 at 2, a query at 3 years has weight 1 and reads -0.08.
        const double slope_weight = (t - tb) / (tb - ta);
        if (!is_zero_rate_scheme(tail)) return yb + (yb - ya) * ActiveReal(slope_weight);
        // With two nodes ta is the reference date's time 0, and the division below would be by
        // zero. With more, the zero rates are carried on: 0.02 at 1 year and 0.025 at 2 give 0.03
        // at 3 years, a log factor of -0.09.
        if (n > 2) {
            const ActiveReal za = -ya * ActiveReal(1.0 / ta);
            const ActiveReal zb = -yb * ActiveReal(1.0 / tb);
            const ActiveReal z = zb + (zb - za) * ActiveReal(slope_weight);
            return ActiveReal(-t) * z;
        }
        // Two dates: the zero rate of the only pillar stays flat.
    }

    if (!split_ && day_index_) {
        // The bracket interp::bracket would search for, read by the day: the
        // days and the taus order alike, as each tau is its day over 365.
        const std::int64_t day = date - reference_date_;
        interp::Bracket bracket{0, 0.0};
        if (day >= day_index_->last_day()) {
            bracket = {n - 2, 1.0};
        } else if (day > 0) {
            // first_after gives the first node later than the day, so the one before it opens the
            // segment. With nodes on days 0, 365 and 730, day 400 gives node 2, segment 1 and a
            // weight of 35/365.
            const std::size_t i = day_index_->first_after(day) - 1;
            bracket = {i, (t - taus_[i]) / (taus_[i + 1] - taus_[i])};
        }
        return interpolate_log_linear(log_dfs_, bracket);
    }
    if (!split_) return spline_or_scheme(interp_, cubic_moments_, taus_, log_dfs_, splines_[0], t);

    const InterpSplit& split = *split_;
    const std::size_t b = split.boundary;
    // A query on the boundary itself belongs to the first scheme. The boundary node is the last
    // point of the first grid and is also in the second.
    if (t <= taus_[b]) {
        return spline_or_scheme(interp_, split.a_moments, std::span(taus_).first(b + 1),
                                std::span(log_dfs_).first(b + 1), splines_[0], t);
    }
    if (!split.b_anchor) {
        return spline_or_scheme(split.second, split.b_moments, split.b_grid, std::span(log_dfs_).subspan(b),
                                splines_[1], t);
    }
    // The span starts one node early so that its length matches b_grid, which has the anchor in
    // front. The boundary is at least 1, so b - 1 is a valid node, and solve_splines uses the same
    // offset.
    if (split.b_moments) {
        // A zero-rate spline never reads its anchor's ordinate: the pillar
        // before the boundary stands in its place.
        return interpolate_spline(split.second, *split.b_moments, split.b_grid, std::span(log_dfs_).subspan(b - 1),
                                  splines_[1], t);
    }
    // A zero-rate second scheme reads its ordinates against the anchor.
    thread_local std::vector<ActiveReal> ordinates;
    // The buffer belongs to the thread and is refilled for each query, so its storage is reused
    // instead of being allocated again.
    ordinates.clear();
    ordinates.push_back(ActiveReal(0.0));
    ordinates.insert(ordinates.end(), log_dfs_.begin() + static_cast<std::ptrdiff_t>(b), log_dfs_.end());
    return interpolate_with(split.second, split.b_moments.get(), split.b_grid, ordinates, t);
}

// Null moments mean that the scheme is not cubic or its grid is too short for a spline.
// interpolate_with then handles the query without them.
ActiveReal PiecewiseDiscountCurve::spline_or_scheme(Interpolation scheme, const SharedMoments& moments,
                                                    std::span<const double> taus,
                                                    std::span<const ActiveReal> ordinates,
                                                    const SplineMoments& spline, double t) const {
    if (moments) return interpolate_spline(scheme, *moments, taus, ordinates, spline, t);
    return interpolate_with(scheme, nullptr, taus, ordinates, t);
}

bool PiecewiseDiscountCurve::has_splines() const {
    return cubic_moments_ || (split_ && (split_->a_moments || split_->b_moments));
}

// Slot 0 holds the moments of the whole grid, or of the part up to the boundary; slot 1 those of
// the part after it. Both are cleared first so that no moments of earlier ordinates remain. Call
// it after the ordinates and derived nodes are final.
void PiecewiseDiscountCurve::solve_splines(bool record) {
    splines_ = {};
    if (!split_) {
        if (cubic_moments_) splines_[0] = spline_moments(interp_, *cubic_moments_, taus_, log_dfs_, record);
        return;
    }
    const InterpSplit& split = *split_;
    const std::size_t b = split.boundary;
    if (split.a_moments) {
        splines_[0] = spline_moments(interp_, *split.a_moments, std::span(taus_).first(b + 1),
                                     std::span(log_dfs_).first(b + 1), record);
    }
    if (split.b_moments) {
        splines_[1] = spline_moments(split.second, *split.b_moments, split.b_grid,
                                     std::span(log_dfs_).subspan(split.b_anchor ? b - 1 : b), record);
    }
}

ActiveReal PiecewiseDiscountCurve::discount(Date date) const { return exp(log_df(date)); }

namespace {

// The schemes whose log factor is linear or flat between their grid points.
bool log_linear_or_step(Interpolation scheme) {
    return scheme == Interpolation::LogLinear || scheme == Interpolation::ForwardFlat ||
           scheme == Interpolation::BackwardFlat;
}

}  // namespace

std::vector<Date> PiecewiseDiscountCurve::node_dates() const {
    if (const auto kept = kept_node_dates()) return {kept->begin(), kept->end()};
    return nodes_with_inner_breaks();
}

// The setters drop the origin and mark the kept breaks as out of date, so a solver that has
// finished moving pillars calls this to stamp the curve afresh and compute the breaks once for its
// final ordinates.
void PiecewiseDiscountCurve::mark_solved() {
    origin_ = fresh_curve_origin();
    keep_inner_breaks();
}

void PiecewiseDiscountCurve::keep_inner_breaks() {
    inner_breaks_kept_ = has_inner_breaks();
    inner_break_nodes_ = inner_breaks_kept_ ? nodes_with_inner_breaks() : std::vector<Date>{};
}

std::vector<Date> PiecewiseDiscountCurve::nodes_with_inner_breaks() const {
    std::vector<double> ordinates;
    ordinates.reserve(log_dfs_.size());
    for (const ActiveReal& y : log_dfs_) ordinates.push_back(y.value());
    // Each monotone-convex piece: the whole grid, or a split's part under it
    // (the second reads its ordinates from the boundary on, with no anchor).
    std::vector<Date> breaks;
    const auto add_breaks = [&](std::span<const double> piece, std::span<const double> piece_values) {
        for (const double tau : convex_monotone_breaks(piece, piece_values)) {
            // Times are days over 365 from the reference date: the break
            // falls in the day between these two.
            const double day = tau * 365.0;
            // A break at tau 1.3 is day 474.5, so days 474 and 475 are both added and enclose it.
            // A day that add_days cannot represent is left out.
            for (const double whole : {std::floor(day), std::ceil(day)}) {
                if (auto d = reference_date_.add_days(std::int64_t(whole))) breaks.push_back(*d);
            }
        }
    };
    const std::span<const double> grid(taus_);
    const std::span<const double> values(ordinates);
    if (!split_) {
        add_breaks(grid, values);
    } else {
        const std::size_t b = split_->boundary;
        if (interp_ == Interpolation::ConvexMonotone) add_breaks(grid.first(b + 1), values.first(b + 1));
        if (split_->second == Interpolation::ConvexMonotone) add_breaks(grid.subspan(b), values.subspan(b));
    }
    return union_of_dates({day_nodes_, breaks});
}

// Depends on the dates, the scheme and the split, so it runs when those are set and not when
// ordinates move. The boundary node is passed to both parts, as each scheme has it as an end
// point.
void PiecewiseDiscountCurve::find_day_nodes() {
    const std::span<const Date> dates(dates_);
    if (!split_) {
        day_nodes_ = step_day_nodes(dates, interp_);
    } else {
        const std::size_t boundary = split_->boundary;
        day_nodes_ = step_day_nodes({{dates.first(boundary + 1), interp_}, {dates.subspan(boundary), split_->second}});
    }
    keep_inner_breaks();
}

bool PiecewiseDiscountCurve::log_linear_between_nodes() const {
    return log_linear_or_step(interp_) && (!split_ || log_linear_or_step(split_->second)) &&
           tau_anchor_.fast_basis.has_value();
}

// Entry k of the output is the factor k days after `first`. Because the days only rise, the
// segment index j moves forward once through the grid instead of being searched for each day.
// Other schemes, splits and the Continue rule go to the base class.
void PiecewiseDiscountCurve::discount_run(Date first, std::span<double> out) const {
    const std::size_t n = taus_.size();
    if (interp_ != Interpolation::LogLinear || split_ || extrapolation_ == Extrapolation::Continue || n < 2) {
        YieldCurve::discount_run(first, out);
        return;
    }
    require_on_or_after_reference(first);
    // The same bracket and weights as interp::bracket and interpolate_with
    // give one query at a time: j is the first grid point after t.
    std::size_t j = 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double t = static_cast<double>(first - reference_date_ + std::int64_t(k)) / 365.0;
        double y = 0.0;
        if (t <= taus_[0]) {
            y = log_dfs_[0].value();
        } else if (t > taus_[n - 1]) {
            // The last segment's forward carried on, as log_df does.
            const double ta = taus_[n - 2];
            const double tb = taus_[n - 1];
            const double ya = log_dfs_[n - 2].value();
            const double yb = log_dfs_[n - 1].value();
            y = yb + (yb - ya) * ((t - tb) / (tb - ta));
        } else if (t == taus_[n - 1]) {
            // The zero term is kept so that the arithmetic is that of the bracket (n - 2, 1), the
            // one a single query gets on the last node.
            y = 0.0 * log_dfs_[n - 2].value() + 1.0 * log_dfs_[n - 1].value();
        } else {
            while (taus_[j] <= t) ++j;
            // Here t lies below the last time, so the loop above stops by j = n - 1 and i + 1 is a
            // valid node.
            const std::size_t i = j - 1;
            const double x = (t - taus_[i]) / (taus_[i + 1] - taus_[i]);
            y = (1.0 - x) * log_dfs_[i].value() + x * log_dfs_[i + 1].value();
        }
        out[k] = std::exp(y);
    }
}

// The rates answer 0 wherever the time runs backwards, as the rate laws of the
// derived curves do; only a discount factor actually read before the
// reference date is refused (in log_df).
ActiveReal PiecewiseDiscountCurve::zero_rate(Date date) const {
    const double t = days_over_365(reference_date_, date);
    if (t <= 0.0) return ActiveReal(0.0);
    return -log_df(date) / ActiveReal(t);
}

ActiveReal PiecewiseDiscountCurve::forward_rate(Date start, Date end) const {
    const double t1 = days_over_365(reference_date_, start);
    const double t2 = days_over_365(reference_date_, end);
    // An empty or reversed period answers 0 before log_df is called. A period that starts before
    // the reference date and ends after it goes on to log_df, which panics on the start.
    if (t2 <= t1) return ActiveReal(0.0);
    // The difference of log factors over the time between them: -0.02 at 1 year and -0.05 at 2
    // give a forward of 0.03.
    return (log_df(start) - log_df(end)) / ActiveReal(t2 - t1);
}

std::vector<std::pair<Date, double>> PiecewiseDiscountCurve::nodes(bool zero_rates) const {
    std::vector<std::pair<Date, double>> rows;
    rows.reserve(dates_.size());
    for (std::size_t k = 0; k < dates_.size(); ++k) {
        const double y = log_dfs_[k].value();
        if (zero_rates) {
            // At the reference date the time is 0 and the rate would be 0/0, so the row shows 0.
            rows.emplace_back(dates_[k], taus_[k] <= 0.0 ? 0.0 : -y / taus_[k]);
        } else {
            rows.emplace_back(dates_[k], k == 0 ? 1.0 : std::exp(y));
        }
    }
    return rows;
}

// Needs an active tape. Only pillars become inputs; the derived nodes are then recorded as sums of
// them and the spline solve as statements over both, so the three steps must keep this order for a
// sweep to reach the pillars.
void PiecewiseDiscountCurve::register_pillars_in_place() {
    Tape& tape = active_tape();
    // The reference node is reset to a plain constant, so it carries no slot from an earlier
    // recording.
    log_dfs_[0] = ActiveReal(0.0);
    for (std::size_t p = 0; p < pillar_count(); ++p) {
        ActiveReal& y = log_dfs_[pillar_node(p)];
        y = register_fresh(tape, y);
    }
    derive_nodes();
    // A spline's solve is recorded once here, so every query after it reads
    // two moments rather than the whole solve.
    solve_splines(true);
}

void PiecewiseDiscountCurve::set_pillar_log_dfs(std::size_t first, std::span<const ActiveReal> values) {
    // Besides saving work, this keeps first + values.size() - 1 below from going under `first`, or
    // wrapping round when `first` is 0.
    if (values.empty()) return;
    bool taped = false;
    for (std::size_t j = 0; j < values.size(); ++j) {
        log_dfs_.at(pillar_node(first + j)) = values[j];
        taped = taped || values[j].has_slot();
    }
    derive_nodes_fed_by(first, first + values.size() - 1);
    // New ordinates make this a different curve from the one stamped, and monotone-convex breaks
    // move with the ordinates. The dates are unchanged, so the day index and the factorised spline
    // systems still hold.
    origin_ = kNoOrigin;
    inner_breaks_kept_ = false;
    if (has_splines()) solve_splines(taped);
}

void PiecewiseDiscountCurve::set_pillar_log_df(std::size_t pillar, ActiveReal value) {
    log_dfs_.at(pillar_node(pillar)) = value;
    derive_nodes(pillar);
    origin_ = kNoOrigin;
    inner_breaks_kept_ = false;
    // A pillar put on the tape (a solver's trial) has the solve recorded once
    // for every query of the trial; one taken off it leaves the others'
    // recording stale, so queries record their own until the next.
    if (has_splines()) solve_splines(value.has_slot());
}

std::vector<ActiveReal> PiecewiseDiscountCurve::register_pillars_as_inputs() {
    register_pillars_in_place();
    std::vector<ActiveReal> inputs;
    inputs.reserve(pillar_count());
    for (std::size_t p = 0; p < pillar_count(); ++p) inputs.push_back(log_dfs_[pillar_node(p)]);
    return inputs;
}

// One row per pillar: a derived node's risk reaches the pillars it follows
// through the tape.
RiskRows PiecewiseDiscountCurve::risk_contributions(const Tape& tape) const {
    // Registration puts all pillars on the tape together, so the first one stands for the rest.
    // Without a slot there is no risk to report, and the answer is nullopt.
    if (pillar_count() == 0 || !pillar_log_df(0).has_slot()) {
        return std::nullopt;
    }
    std::vector<PillarRiskRow> rows;
    rows.reserve(pillar_count());
    for (std::size_t p = 0; p < pillar_count(); ++p) {
        const std::size_t k = pillar_node(p);
        // The adjoint is with respect to the log factor y = -z t, so the chain rule multiplies by
        // -t to give the sensitivity to the zero rate: an adjoint of 0.9 at 2 years becomes -1.8.
        rows.push_back({p, dates_[k], -taus_[k] * adjoint_of(tape, log_dfs_[k]), origin_});
    }
    return rows;
}

std::expected<std::vector<std::pair<Date, double>>, CurveError> PiecewiseDiscountCurve::zero_rate_sensitivities(
    Date date) const {
    // Returns an error for an early date here, because log_df would panic on it.
    if (is_before_reference(date, reference_date_)) {
        return std::unexpected(CurveError::before_reference_date(date, reference_date_));
    }
    // Works on a copy, so this curve's ordinates take no slots from a tape that ends with the
    // call. The lambda carries curve errors in its own result, while the outer result reports a
    // failure of the recording itself.
    auto result = with_recording_tape([&](Tape& tape) {
        PiecewiseDiscountCurve copy(*this);
        copy.register_pillars_in_place();
        ActiveReal df = exp(copy.log_df(date));
        using Rows = std::expected<std::vector<std::pair<Date, double>>, CurveError>;
        if (auto usable = check_discount_factor(date, df.value()); !usable) return Rows(std::unexpected(usable.error()));
        seed_and_sweep(tape, df);
        return Rows(discount::contributions_by_date(copy.risk_contributions(tape)));
    });
    if (!result) return std::unexpected(CurveError::recording(result.error().display()));
    return std::move(*result);
}

std::string PiecewiseDiscountCurve::debug() const {
    return fmt::format(
        "PiecewiseDiscountCurve {{ reference_date: {}, dates: {}, taus: {}, log_dfs: {}, tau_anchor: {}, interp: {}, "
        "cubic_moments: {}, extrapolation: {}, split: {} }}",
        reference_date_.to_string(), debug_date_list(dates_), debug_f64_list(taus_), debug_active_list(log_dfs_),
        tau_anchor_.debug(), debug_name(interp_), debug_option(cubic_moments_), debug_name(extrapolation_),
        debug_option(split_));
}

}  // namespace zadezozad::curves
