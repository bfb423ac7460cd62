/*
 * Collects rate helpers into a discount group and one group per forward index, checks that the set
 * can be solved, and turns it into calibrated curves, with or without their quote Jacobian. The
 * calibrate and calibrate_lm calls first copy the system into canonical helper order, then go to
 * the staged bootstrap or to least squares. Helpers, weights and solved pillar dates are flattened
 * discount group first, then by forward index, while curve parameters are numbered slot by slot.
 * The Jacobian's columns and rows depend on those two orders staying the same throughout.
 */
#include "curves/calibration_core/calibration_system.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/panic.hpp"
#include "curves/calibration_core/helper_order.hpp"
#include "curves/calibration_core/helper_turns.hpp"
#include "curves/calibration_core/least_squares.hpp"
#include "curves/calibration_core/staged_bootstrap.hpp"
#include "statics/fx/exchange_rate_manager.hpp"

namespace zadezozad::curves {

// Helpers already added for the index move to the end of the discount group, and
// add_weighted_helper sends later ones there too. The index therefore keeps no forward group of
// its own, whether it is declared before or after its helpers.
CalibrationSystem CalibrationSystem::with_self_discounting(std::string_view index) && {
    if (const auto group = forward_groups_.find(index); group != forward_groups_.end()) {
        discount_helpers_.insert(discount_helpers_.end(), group->second.begin(), group->second.end());
        forward_groups_.erase(group);
        // The weights move with their helpers, appended in the same order, because entry i of the
        // one list belongs to entry i of the other.
        if (const auto weights = forward_weights_.find(index); weights != forward_weights_.end()) {
            discount_weights_.insert(discount_weights_.end(), weights->second.begin(), weights->second.end());
            forward_weights_.erase(weights);
        }
    }
    self_discounting_.emplace(index);
    return std::move(*this);
}

CalibrationSystem CalibrationSystem::with_fixings(std::shared_ptr<const market::FixingSource> fixings) && {
    fixings_ = std::move(fixings);
    return std::move(*this);
}

// Stores the helper and its weight at the same position of paired lists, chosen by the curve the
// helper pins. A forward helper whose index is self-discounting leaves the switch and joins the
// discount lists.
CalibrationSystem& CalibrationSystem::add_weighted_helper(SharedHelper helper, double weight) {
    CurveRole role = helper->pillar_curve();
    switch (role.kind) {
        case CurveRole::Kind::Discount:
            break;
        case CurveRole::Kind::Forward:
            if (!self_discounting_.contains(role.name)) {
                // The weight is stored first because the next statement moves the name out of
                // `role`.
                forward_weights_[role.name].push_back(weight);
                forward_groups_[std::move(role.name)].push_back(std::move(helper));
                return *this;
            }
            break;
        case CurveRole::Kind::Credit: panic("credit curves calibrate outside the rates CalibrationSystem");
        case CurveRole::Kind::Repo: panic("repo curves calibrate outside the rates CalibrationSystem");
        case CurveRole::Kind::SecuritySpread: panic("security spreads calibrate outside the rates CalibrationSystem");
        case CurveRole::Kind::Inflation: panic("inflation curves calibrate outside the rates CalibrationSystem");
    }
    discount_helpers_.push_back(std::move(helper));
    discount_weights_.push_back(weight);
    return *this;
}

// A self-discounting index has no forward group, so it counts as solved once the discount group
// holds a helper.
bool CalibrationSystem::solves_index(std::string_view index) const {
    return forward_groups_.contains(index) || (self_discounting_.contains(index) && !discount_helpers_.empty());
}

// True when some helper's peer index is itself solved here. Such a helper depends on a curve that
// is still an unknown, so needs_least_squares sends the system to the joint solve.
bool CalibrationSystem::has_co_solved_reads() const {
    const auto reads_solved = [&](const SharedHelper& helper) {
        const auto peer = helper->peer_index();
        return peer && solves_index(*peer);
    };
    if (std::any_of(discount_helpers_.begin(), discount_helpers_.end(), reads_solved)) return true;
    for (const auto& [name, group] : forward_groups_) {
        if (std::any_of(group.begin(), group.end(), reads_solved)) return true;
    }
    return false;
}

// Chooses the route: false leads to the staged bootstrap, true to calibrate_ls. The comparison of
// weights with 1.0 is exact, so weights 1, 1 and 0.5 lead to least squares, and so does a lone
// weight a rounding error away from 1.
bool CalibrationSystem::needs_least_squares() const {
    if (has_co_solved_reads()) return true;
    if (pillars || smoothing) return true;
    if (split || base) return true;
    const auto not_unit = [](double w) { return w != 1.0; };
    if (std::any_of(discount_weights_.begin(), discount_weights_.end(), not_unit)) return true;
    for (const auto& [name, weights] : forward_weights_) {
        if (std::any_of(weights.begin(), weights.end(), not_unit)) return true;
    }
    return false;
}

std::expected<void, BootstrapError> CalibrationSystem::validate_self_discounting() const {
    if (self_discounting_.empty()) return {};
    // One forward group beside a self-discounting index still passes without discount helpers; the
    // refusal starts at two. The error names the first self-discounting index, even when several
    // are declared.
    if (discount_helpers_.empty() && forward_groups_.size() >= 2) {
        return std::unexpected(BootstrapError::self_discounting(
            *self_discounting_.begin(),
            fmt::format("no helper pins a discount curve and {} other forward indices are present, so which curve it "
                        "would be is unspecified",
                        forward_groups_.size())));
    }
    if (peers) {
        for (const auto& name : self_discounting_) {
            if (peers->forward(name)) {
                return std::unexpected(BootstrapError::self_discounting(
                    name, "a peer forward curve for it is also attached — the projection would have two answers"));
            }
        }
    }
    return {};
}

// The order here fixes the residual rows and the Jacobian columns. flat_weights and
// flat_solved_pillars walk the groups in the same way, so a change to one must be made in all
// three.
std::vector<SharedHelper> CalibrationSystem::flat_helpers() const {
    std::vector<SharedHelper> helpers = discount_helpers_;
    for (const auto& [name, group] : forward_groups_) helpers.insert(helpers.end(), group.begin(), group.end());
    return helpers;
}

// The dates are worked out group by group, not over the joined list, because a helper's solved
// pillar depends on the other helpers of its own curve.
std::vector<Date> CalibrationSystem::flat_solved_pillars() const {
    std::vector<Date> dates = solved_pillar_dates(discount_helpers_);
    for (const auto& [name, group] : forward_groups_) {
        const std::vector<Date> own = solved_pillar_dates(group);
        dates.insert(dates.end(), own.begin(), own.end());
    }
    return dates;
}

// Lines up with flat_helpers only while forward_weights_ holds the same names as forward_groups_,
// with lists of equal length. The methods that add, move and reorder helpers keep it so.
std::vector<double> CalibrationSystem::flat_weights() const {
    std::vector<double> weights = discount_weights_;
    for (const auto& [name, group] : forward_weights_) weights.insert(weights.end(), group.begin(), group.end());
    return weights;
}

// Reports the first input the helper needs and cannot get. A forward index may come from an
// attached peer or from the solve itself, whereas a discount currency must come from an attached
// peer. The exchange rate is checked last.
std::expected<void, BootstrapError> check_peer_reads(const RateHelper& helper, const PeerCurves* peers,
                                                     const std::function<bool(std::string_view)>& solves,
                                                     bool fx_given) {
    for (const auto& requirement : helper.required_peers()) {
        if (const auto* forward = std::get_if<PeerRequirement::Forward>(&requirement.value)) {
            if (!(peers && peers->forward(forward->index)) && !solves(forward->index)) {
                return std::unexpected(BootstrapError::missing_peer(forward->index));
            }
        } else {
            const auto& currency = std::get<PeerRequirement::Discount>(requirement.value).currency;
            if (!(peers && peers->discount(currency))) {
                return std::unexpected(BootstrapError::missing_peer(currency.to_string()));
            }
        }
    }
    if (helper.requires_fx() && !fx_given) return std::unexpected(BootstrapError::missing_peer("fx"));
    return {};
}

std::expected<void, BootstrapError> CalibrationSystem::validate_peers() const {
    const auto solved = [this](std::string_view index) { return solves_index(index); };
    for (const auto& helper : flat_helpers()) {
        if (auto reads = check_peer_reads(*helper, peers ? &*peers : nullptr, solved, fx != nullptr); !reads) {
            return reads;
        }
        // A pair the book cannot convert would fail inside the solve, where
        // helpers cannot report it.
        if (const auto pair = helper->fx_pair(); pair && fx && !fx->spot(pair->first, pair->second)) {
            return std::unexpected(BootstrapError::no_fx_path(pair->first.to_string(), pair->second.to_string()));
        }
    }
    return {};
}

std::vector<std::string> CalibrationSystem::self_discounting_indices() const {
    return {self_discounting_.begin(), self_discounting_.end()};
}

// Custom pillars replace the helpers' dates as they stand. Otherwise the grid is the sorted set of
// distinct pillar dates: helpers at 1Y, 2Y and 2Y give two nodes, hence fewer nodes than helpers.
std::vector<Date> CalibrationSystem::grid_for(std::span<const SharedHelper> helpers) const {
    if (pillars) return *pillars;
    std::vector<Date> dates;
    dates.reserve(helpers.size());
    for (const auto& helper : helpers) dates.push_back(helper->pillar_date());
    // Sorting must come first, since std::unique drops only neighbouring duplicates.
    std::stable_sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    return dates;
}

std::expected<PiecewiseDiscountCurve, BootstrapError> CalibrationSystem::shape_slot(
    PiecewiseDiscountCurve curve) const {
    // The split consumes the curve and hands back a new one, so the extrapolation is set
    // afterwards, on the curve that is returned.
    if (split) {
        auto shaped = std::move(curve).with_interpolation_split(split->boundary, split->scheme);
        if (!shaped) return std::unexpected(BootstrapError::invalid_pillars(shaped.error().display()));
        curve = std::move(*shaped);
    }
    curve.set_extrapolation(extrapolation_);
    return curve;
}

// Gives each slot the index of its first parameter. Slots with 3 and 5 free pillars get offsets 0
// and 3, with a total of 8.
SlotOffsets slot_offsets(std::span<const CurveSlot> slots) {
    SlotOffsets result;
    result.offsets.reserve(slots.size());
    for (const auto& slot : slots) {
        result.offsets.push_back(result.total);
        result.total += slot.curve.pillar_count();
    }
    return result;
}

// The parameters are the log discount factors of the free pillars, slot after slot, in the
// numbering of slot_offsets. write_parameters reads them back in this order.
std::vector<double> read_parameters(std::span<const CurveSlot> slots) {
    std::vector<double> parameters;
    for (const auto& slot : slots) {
        for (std::size_t k = 0; k < slot.curve.pillar_count(); ++k) {
            parameters.push_back(slot.curve.pillar_log_df(k).value());
        }
    }
    return parameters;
}

// Finds the date behind parameter j by taking off each slot's count in turn. With slots of 3 and 5
// pillars, j = 4 becomes 1 in the second slot. An index at or past the total gives none.
std::optional<Date> parameter_pillar(std::span<const CurveSlot> slots, std::size_t j) {
    for (const auto& slot : slots) {
        if (j < slot.curve.pillar_count()) return slot.curve.dates()[slot.curve.pillar_node(j)];
        // Reached only when j is at least the count, so the unsigned subtraction cannot wrap.
        j -= slot.curve.pillar_count();
    }
    return std::nullopt;
}

void write_parameters(std::span<CurveSlot> slots, std::span<const double> parameters) {
    std::size_t next = 0;
    for (auto& slot : slots) {
        const std::size_t free = slot.curve.pillar_count();
        // Checked per slot before its first write, so a short vector is never read past its end,
        // though earlier slots have been written by then. Surplus parameters are ignored.
        if (next + free > parameters.size()) panic("write_parameters: fewer parameters than the slots hold");
        for (std::size_t k = 0; k < free; ++k) slot.curve.set_pillar_log_df(k, ActiveReal(parameters[next + k]));
        next += free;
    }
}

// Each row is lambda times the second difference of three neighbouring zero rates, as coefficients
// on the log discount factors x, with z = -x / tau. With taus 1, 2, 4 and lambda 1 the entries are
// -1, 1 and -0.25; a flat 3% curve has x = -0.03, -0.06, -0.12 and gives 0.03 - 0.06 + 0.03 = 0. A
// slot with n free pillars adds n - 2 rows, none below three, and no row spans two curves.
std::vector<maths::BandRow> smoothing_band(std::span<const CurveSlot> slots, std::span<const std::size_t> offsets,
                                           double lambda) {
    std::vector<maths::BandRow> band;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const PiecewiseDiscountCurve& curve = slots[s].curve;
        const std::size_t free = curve.pillar_count();
        if (free < 3) continue;
        const std::size_t o = offsets[s];
        const auto tau = [&](std::size_t j) { return curve.taus()[curve.pillar_node(j)]; };
        for (std::size_t j = 0; j + 2 < free; ++j) {
            band.push_back({o + j,
                            {lambda * (-1.0 / tau(j)), lambda * (2.0 / tau(j + 1)), lambda * (-1.0 / tau(j + 2))}});
        }
    }
    return band;
}

// Spreads each band over a full row of m parameters and pairs it with its value at the current
// curves. smoothing_values must skip and order slots as smoothing_band does, or rows and values
// stop matching.
SmoothingRows smoothing_rows(std::span<const CurveSlot> slots, std::span<const std::size_t> offsets, std::size_t m,
                             double lambda) {
    SmoothingRows result;
    for (const maths::BandRow& band : smoothing_band(slots, offsets, lambda)) {
        std::vector<double> row(m, 0.0);
        for (std::size_t k = 0; k < 3; ++k) row[band.first + k] = band.entries[k];
        result.rows.push_back(std::move(row));
    }
    result.values = smoothing_values(slots, lambda);
    return result;
}

// The smoothing residuals themselves: zero rates 2%, 3% and 5% give lambda * (0.02 - 0.06 + 0.05)
// = 0.01 * lambda. Spacing in time plays no part, only the order of the pillars.
std::vector<double> smoothing_values(std::span<const CurveSlot> slots, double lambda) {
    std::vector<double> values;
    for (const CurveSlot& slot : slots) {
        const PiecewiseDiscountCurve& curve = slot.curve;
        const std::size_t free = curve.pillar_count();
        if (free < 3) continue;
        const auto zero = [&](std::size_t j) {
            return -curve.pillar_log_df(j).value() / curve.taus()[curve.pillar_node(j)];
        };
        for (std::size_t j = 0; j + 2 < free; ++j) {
            values.push_back(lambda * (zero(j) - 2.0 * zero(j + 1) + zero(j + 2)));
        }
    }
    return values;
}

namespace {

// The refusals of a fixed discount curve: it replaces the solved discount
// curve, so discount helpers and the least-squares route cannot use it.
std::expected<void, BootstrapError> check_fixed_discount(const CalibrationSystem& system) {
    if (!system.fixed_discount) return {};
    if (!system.discount_helpers().empty()) {
        return std::unexpected(BootstrapError::fixed_discount_refused(
            "discount helpers were supplied alongside it — either solve the discount curve from helpers or supply "
            "one, not both"));
    }
    // An interpolation split, a base, or a helper reading a co-solved index is refused here as
    // well, since each makes needs_least_squares true.
    if (system.needs_least_squares()) {
        return std::unexpected(BootstrapError::fixed_discount_refused(
            "this system routes to the least-squares solver (custom pillars, smoothing, or non-default weights), "
            "which does not carry a fixed discount curve"));
    }
    return {};
}

}  // namespace

// Sorts each group within itself and records in `to` where each helper stood: entry c is the flat
// position, in this system, of the helper now at c. A discount order {1, 0} followed by a forward
// order {0, 2, 1} gives {1, 0, 2, 4, 3}.
CalibrationSystem CalibrationSystem::in_canonical_order(std::vector<std::size_t>& to) const {
    CalibrationSystem canonical = *this;
    to.clear();
    std::size_t given = 0;
    const auto sort_group = [&](std::vector<SharedHelper>& helpers, std::vector<double>& weights) {
        const std::vector<std::size_t> order = canonical_helper_order(helpers, weights);
        for (const std::size_t i : order) to.push_back(given + i);
        given += order.size();
        // A permutation that is sorted is the identity, so the lists can stay as they are. `to`
        // has been filled by then, as the columns need an entry for each helper either way.
        if (std::ranges::is_sorted(order)) return;  // already in its canonical order
        std::vector<SharedHelper> sorted_helpers;
        std::vector<double> sorted_weights;
        sorted_helpers.reserve(order.size());
        sorted_weights.reserve(order.size());
        for (const std::size_t i : order) {
            sorted_helpers.push_back(helpers[i]);
            sorted_weights.push_back(weights[i]);
        }
        helpers = std::move(sorted_helpers);
        weights = std::move(sorted_weights);
    };
    sort_group(canonical.discount_helpers_, canonical.discount_weights_);
    // Every forward group must have its weights under the same name, or `at` throws.
    for (auto& [name, group] : canonical.forward_groups_) sort_group(group, canonical.forward_weights_.at(name));
    return canonical;
}

std::expected<CalibratedCurves, BootstrapError> CalibrationSystem::calibrate() const {
    std::vector<std::size_t> to;
    return in_canonical_order(to).calibrate_as_held();
}

// The solve's columns follow the canonical order, so they are moved back through `to` and the
// caller sees them in this system's own flat order.
std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> CalibrationSystem::calibrate_lm(
    const LmSettings& settings) const {
    std::vector<std::size_t> to;
    auto solved = in_canonical_order(to).calibrate_lm_as_held(settings);
    if (!solved) return solved;
    return std::pair{std::move(solved->first), std::move(solved->second).with_columns_moved(to)};
}

// Refusals come before either solver runs. On the least-squares route the Jacobian half of the
// result is dropped and only the curves are returned.
std::expected<CalibratedCurves, BootstrapError> CalibrationSystem::calibrate_as_held() const {
    if (auto valid = validate_self_discounting(); !valid) return std::unexpected(valid.error());
    if (auto fixed = check_fixed_discount(*this); !fixed) return std::unexpected(fixed.error());
    if (!needs_least_squares()) return calibrate_staged(*this);
    auto solved = calibrate_ls(*this, LmSettings{}, false);
    if (!solved) return std::unexpected(std::move(solved.error()));
    return std::move(solved->first);
}

std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError>
CalibrationSystem::calibrate_lm_as_held(const LmSettings& settings) const {
    if (auto valid = validate_self_discounting(); !valid) return std::unexpected(valid.error());
    // The same refusals as calibrate: least squares would drop the fixed
    // curve silently and a polish with discount helpers would move it.
    if (auto fixed = check_fixed_discount(*this); !fixed) return std::unexpected(fixed.error());
    if (needs_least_squares()) return calibrate_ls(*this, settings);

    auto staged = calibrate_staged(*this);
    if (!staged) return std::unexpected(std::move(staged.error()));
    CalibratedCurves bundle = std::move(*staged);

    // A fixed discount curve keeps its slot but is a constant of the polish
    // and of the Jacobian: it has no parameters and no rows.
    std::vector<CurveSlot> free_slots;
    std::optional<CurveSlot> fixed_slot;
    for (auto& slot : bundle.slots) {
        // Only the first discount slot is taken as the fixed one.
        if (fixed_discount && slot.role.is_discount() && !fixed_slot) {
            fixed_slot = std::move(slot);
        } else {
            free_slots.push_back(std::move(slot));
        }
    }
    const std::vector<SharedHelper> helpers = flat_helpers();
    const SolveContext context = SolveContext::of(*this);
    // The solve receives the address of the fixed curve, so fixed_slot must stay in place until
    // the gradients are built; it is moved into the result only at the end.
    JointSolve solve(free_slots, fixed_slot ? &fixed_slot->curve : nullptr, helpers, context, self_discounting_);
    // The staged solve already brings every helper within kStagedExactFit of
    // its quote; a polish only runs when a tighter fit is asked for.
    if (settings.tolerance < kStagedExactFit) {
        LeastSquaresTerms exact;
        if (auto polished = solve.run_lm(settings, exact); !polished) {
            return std::unexpected(std::move(polished.error()));
        }
    }
    // Gradients are evaluated after any polish, so that the Jacobian belongs to the curves
    // returned and not to the staged ones.
    std::vector<PiecewiseDiscountCurve> scratch = solve.scratch_copies();
    auto rows = solve.build_jacobian_and_residuals(scratch);
    if (!rows) return std::unexpected(std::move(rows.error()));
    const std::size_t m = slot_offsets(free_slots).total;
    // The curves as polished are this solve's own; the fixed one stays its maker's.
    for (CurveSlot& slot : free_slots) slot.curve.mark_solved();
    const std::vector<Date> solved_at = flat_solved_pillars();
    // This route is reached only with no smoothing and all weights equal to 1, so neither is
    // passed. `helpers`, the gradient rows and `solved_at` share the flat order, one entry per
    // helper.
    auto jacobian =
        calibration_jacobian_with(free_slots, helpers, rows->first, m, std::nullopt, std::nullopt, solved_at);
    if (!jacobian) return std::unexpected(std::move(jacobian.error()));

    const std::vector<std::string> telescoping = self_discounting_indices();
    CalibratedCurves result;
    // The fixed curve goes back in front; the free slots keep their relative order, which the
    // Jacobian's rows follow.
    if (fixed_slot) result.slots.push_back(std::move(*fixed_slot));
    result.discount_held_fixed = fixed_slot.has_value();
    for (auto& slot : free_slots) result.slots.push_back(std::move(slot));
    result.telescoping = telescoping;
    return std::pair{std::move(result), std::move(*jacobian).with_telescoping(telescoping)};
}

}  // namespace zadezozad::curves
