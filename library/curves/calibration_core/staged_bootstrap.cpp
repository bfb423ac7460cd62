#include "curves/calibration_core/staged_bootstrap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/debug_f64.hpp"
#include "core/panic.hpp"

#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/coupled_blocks.hpp"
#include "curves/calibration_core/distinct_helpers.hpp"
#include "curves/calibration_core/fixed_pillars.hpp"
#include "curves/calibration_core/helper_turns.hpp"
#include "curves/calibration_core/unusable_helper.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

HelperCurves staged_view(const PiecewiseDiscountCurve& solving, const YieldCurve* discount,
                         const SolveContext& context) {
    HelperCurves view;
    view.discount = discount ? discount : &solving;
    view.projection = discount ? &solving : nullptr;
    view.fixings = context.fixings;
    view.peers = context.peers;
    view.fx = context.fx;
    return view;
}

namespace {

// Passes after the first before a curve still missing a quote is refused.
constexpr int kMaxResweeps = 20;

struct NewtonPoint {
    double residual = 0.0;
    bool needs_step = false;
    double derivative = 0.0;
};


// One Newton evaluation: the helper's residual recorded on the thread's tape
// and, unless it is already exact, its derivative with respect to node i + 1
// by one reverse sweep. Only that node is an input: every other node stays a
// plain value, so the recording holds just the statements that read it.
std::expected<NewtonPoint, BootstrapError> residual_and_derivative(PiecewiseDiscountCurve& curve,
                                                                   const YieldCurve* discount,
                                                                   const SolveContext& context,
                                                                   const RateHelper& helper, std::size_t i) {
    auto point = with_recording_tape([&](Tape& tape) {
        const ActiveReal held = curve.pillar_log_df(i).passive();
        curve.set_pillar_log_df(i, register_fresh(tape, held));
        ActiveReal r = helper.residual(staged_view(curve, discount, context));
        NewtonPoint result{r.value(), false, 0.0};
        if (!(std::fabs(r.value()) < kStagedExactFit)) {
            seed_and_sweep(tape, r);
            result.needs_step = true;
            result.derivative = tape.adjoint(curve.pillar_log_df(i).slot());
        }
        curve.set_pillar_log_df(i, held);
        return result;
    });
    if (!point) return std::unexpected(BootstrapError::recording(point.error().display()));
    return *point;
}

// Newton on one node, every other node held.
std::expected<void, BootstrapError> newton_on_pillar(PiecewiseDiscountCurve& curve, std::vector<double>& x,
                                                     std::span<const SharedHelper> sorted, std::size_t i,
                                                     const YieldCurve* discount, const SolveContext& context) {
    for (int step = 0; step < kStagedNewtonSteps; ++step) {
        auto point = residual_and_derivative(curve, discount, context, *sorted[i], i);
        if (!point) return std::unexpected(std::move(point.error()));
        if (!point->needs_step) return {};
        const double next = x[i] - point->residual / point->derivative;
        if (point->derivative == 0.0 || !std::isfinite(point->derivative) || !std::isfinite(next)) {
            return std::unexpected(BootstrapError::not_converged(sorted[i]->pillar_date()));
        }
        x[i] = next;
        curve.set_pillar_log_df(i, ActiveReal(next));
    }
    // The value after the last step is not tested.
    return std::unexpected(BootstrapError::not_converged(sorted[i]->pillar_date()));
}

// One pass over the curve, block after block in date order, each solved with
// every pillar outside it held.
std::expected<void, BootstrapError> newton_pass(PiecewiseDiscountCurve& curve, std::vector<double>& x,
                                                std::span<const Block> blocks,
                                                std::span<const SharedHelper> sorted, const YieldCurve* discount,
                                                const SolveContext& context, std::span<const double> seed_drops,
                                                BlockScratch& scratch) {
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        if (block.first == block.last) {
            if (auto solved = newton_on_pillar(curve, x, sorted, block.first, discount, context); !solved) return solved;
            continue;
        }
        if (auto solved = solve_block(curve, x, sorted, b, block, discount, context, seed_drops, scratch); !solved) {
            return solved;
        }
    }
    return {};
}

// The helper with the largest miss (the later one on ties); a NaN residual
// counts as the largest miss of all.
struct WorstMiss {
    std::size_t helper = 0;
    double residual = 0.0;
    bool exact = true;
};

WorstMiss worst_miss(const PiecewiseDiscountCurve& curve, std::span<const SharedHelper> sorted,
                     const YieldCurve* discount, const SolveContext& context) {
    WorstMiss worst;
    double largest = -1.0;
    const HelperCurves view = staged_view(curve, discount, context);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const double r = sorted[i]->residual(view).value();
        const double magnitude = std::isnan(r) ? INFINITY : std::fabs(r);
        if (magnitude >= largest) {
            largest = magnitude;
            worst = {i, r, false};
        }
    }
    worst.exact = largest < kStagedExactFit;
    return worst;
}

std::optional<BootstrapError> refuse_scheme(Interpolation interpolation) {
    constexpr std::string_view kStep =
        "a step scheme holds the forward constant across the segment, so the pillar being solved does not move the "
        "instrument maturing at it and the Newton step is singular";
    switch (interpolation) {
        case Interpolation::BackwardFlat: return BootstrapError::not_bootstrappable("backwardflat", std::string(kStep));
        case Interpolation::ForwardFlat: return BootstrapError::not_bootstrappable("forwardflat", std::string(kStep));
        case Interpolation::ConvexMonotone:
            return BootstrapError::not_bootstrappable(
                "convexmonotone",
                "the Hagan-West interpolant is non-local in the forward direction — the segment before a pillar "
                "depends on the pillar after it, which a sequential front-to-back solve has not yet determined");
        default: return std::nullopt;
    }
}

}  // namespace

SolveContext SolveContext::of(const CalibrationSystem& system) {
    return {system.fixings(), system.peers ? &*system.peers : nullptr, system.fx.get(), system.base.get()};
}

namespace {

// Why the seed curve could not be built, named by the helper that broke it:
// the helpers are sorted and distinct by now, so a refusal is a pillar on or
// before the reference date or a quote no discount factor answers.
BootstrapError unusable_seed(Date reference_date, std::span<const SharedHelper> sorted,
                             std::span<const std::pair<Date, double>> nodes, const CurveError& cause) {
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (!(reference_date < sorted[k]->pillar_date())) return pillar_not_after_reference(*sorted[k], reference_date);
        const double df = nodes[k].second;
        if (!std::isfinite(df) || !(df > 0.0) || !std::isnormal(df)) {
            return no_solution_for(*sorted[k], fmt::format("it implies a discount factor of {}, which no curve can "
                                                           "reach",
                                                           core::debug_f64(df)));
        }
    }
    return no_starting_curve(cause.display());
}

// A turn's quote is the rate of its own few days: its pillar starts where
// the other helpers' seeds put that date (log-linear between them, at the last
// one's zero rate past it), which the turn moves by little. None for a helper
// that is no turn, or where no other helper seeds the curve.
std::vector<std::optional<double>> turn_seeds(Date reference_date, std::span<const SharedHelper> sorted) {
    std::vector<std::pair<double, double>> levels;  // (days, seed)
    for (const auto& helper : sorted) {
        if (helper->turn_start()) continue;
        levels.emplace_back(static_cast<double>(helper->pillar_date() - reference_date),
                            helper->seed_log_df(reference_date));
    }
    std::vector<std::optional<double>> out(sorted.size());
    if (levels.empty()) return out;
    for (std::size_t h = 0; h < sorted.size(); ++h) {
        if (!sorted[h]->turn_start()) continue;
        const double t = static_cast<double>(sorted[h]->pillar_date() - reference_date);
        const auto after = std::find_if(levels.begin(), levels.end(), [&](const auto& l) { return l.first >= t; });
        if (after == levels.end()) {
            out[h] = levels.back().second * t / levels.back().first;
            continue;
        }
        const auto [t1, y1] = *after;
        const auto [t0, y0] = after == levels.begin() ? std::pair{0.0, 0.0} : *(after - 1);
        out[h] = t1 == t0 ? y1 : y0 + (y1 - y0) * (t - t0) / (t1 - t0);
    }
    return out;
}

// One node per pillar date, seeded by the helper of the date that is no turn
// (a turn's own seed where only a turn dates it): the seed curve's factors,
// their log factors and the helper seeding each.
struct Seeds {
    std::vector<std::pair<Date, double>> nodes;
    std::vector<double> seeds;
    std::vector<SharedHelper> seeding;
};

Seeds seeds_of(Date reference_date, std::span<const SharedHelper> sorted) {
    Seeds out;
    out.nodes.reserve(sorted.size());
    const auto level_seed = turn_seeds(reference_date, sorted);
    for (std::size_t h = 0; h < sorted.size(); ++h) {
        const SharedHelper& helper = sorted[h];
        const double seed = level_seed[h] ? *level_seed[h] : helper->seed_log_df(reference_date);
        if (!out.nodes.empty() && out.nodes.back().first == helper->pillar_date()) {
            if (!helper->turn_start()) {
                out.nodes.back().second = std::exp(seed);
                out.seeds.back() = seed;
                out.seeding.back() = helper;
            }
            continue;
        }
        out.nodes.emplace_back(helper->pillar_date(), std::exp(seed));
        out.seeds.push_back(seed);
        out.seeding.push_back(helper);
    }
    return out;
}

// The curve the Newton passes start from: the seeds' curve, built with the
// helpers' turns at once once the seeds are known to build a curve at all.
std::expected<PiecewiseDiscountCurve, BootstrapError> seeded_curve(Date reference_date, const Seeds& seeds,
                                                                   Interpolation interpolation,
                                                                   std::span<const SharedHelper> sorted) {
    const auto& nodes = seeds.nodes;
    const bool turns = std::any_of(sorted.begin(), sorted.end(),
                                   [](const SharedHelper& helper) { return helper->turn_start().has_value(); });
    if (!turns) {
        auto plain = PiecewiseDiscountCurve::from_discount_factors(reference_date, nodes, interpolation);
        if (!plain) return std::unexpected(unusable_seed(reference_date, seeds.seeding, nodes, plain.error()));
        return std::move(*plain);
    }
    auto log_dfs = PiecewiseDiscountCurve::checked_log_dfs(reference_date, nodes);
    if (!log_dfs) return std::unexpected(unusable_seed(reference_date, seeds.seeding, nodes, log_dfs.error()));
    std::vector<Date> dates;
    dates.reserve(nodes.size());
    for (const auto& node : nodes) dates.push_back(node.first);
    return seeded_with_helper_turns(reference_date, dates, *log_dfs, interpolation, sorted);
}

}  // namespace

std::expected<PiecewiseDiscountCurve, BootstrapError> solve_curve(Date reference_date,
                                                                  std::span<const SharedHelper> helpers,
                                                                  Interpolation interpolation,
                                                                  Extrapolation extrapolation,
                                                                  const YieldCurve* discount,
                                                                  const SolveContext& context, bool warm_start) {
    if (helpers.empty()) return std::unexpected(BootstrapError::no_helpers());
    if (auto refusal = refuse_scheme(interpolation)) return std::unexpected(std::move(*refusal));
    if (auto dated = check_helper_references(reference_date, helpers, context.fixings); !dated) return std::unexpected(dated.error());
    // Without a discount curve beside it, the solved curve is every helper's.
    const auto one_curve = [&](const RateHelper& helper) { return !discount || helper.pillar_curve().is_discount(); };
    if (auto reachable = check_reachable_quotes(helpers, one_curve); !reachable) {
        return std::unexpected(reachable.error());
    }

    std::vector<SharedHelper> sorted(helpers.begin(), helpers.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SharedHelper& a, const SharedHelper& b) { return a->pillar_date() < b->pillar_date(); });
    if (auto distinct = check_one_quote_per_pillar(sorted); !distinct) return std::unexpected(distinct.error());

    const Seeds seeded_nodes = seeds_of(reference_date, sorted);
    auto seeded = seeded_curve(reference_date, seeded_nodes, interpolation, sorted);
    if (!seeded) return std::unexpected(seeded.error());
    PiecewiseDiscountCurve curve = std::move(*seeded);
    curve.set_extrapolation(extrapolation);
    if (curve.pillar_count() != sorted.size()) panic("solve_curve: one pillar per helper");
    if (!warm_start) {
        // A pillar no helper's value reads is placed by none of them, at any
        // quotes: the list is refused naming it, before any step is taken.
        // The curve is lent to a slot of its own for the reading and taken back.
        std::vector<CurveSlot> solving;
        solving.push_back({std::move(curve), CurveRole::discount(), {}});
        HelperPlaces place;
        place.discount = discount ? CurvePlace::constant() : CurvePlace::of_slot(0);
        place.projection = discount ? CurvePlace::of_slot(0) : CurvePlace::absent();
        const std::vector<HelperPlaces> places(sorted.size(), place);
        // Where each helper reads its own pillar, as a bootstrap's helpers
        // mostly do, that shows it; the whole reading is made otherwise.
        std::optional<BootstrapError> unfixed;
        if (!each_fixes_its_own_pillar(solving.front(), sorted, places, context)) {
            unfixed = unfixed_pillar_refusal(solving, sorted, places, context, false, false);
        }
        curve = std::move(solving.front().curve);
        if (unfixed) return std::unexpected(std::move(*unfixed));
    }
    const std::vector<Block> blocks = coupled_blocks(curve, sorted);
    // The Newton iterates start at the seeds (a pillar no helper dates, where
    // the curve reads that day).
    std::vector<double> x;
    x.reserve(sorted.size());
    for (std::size_t p = 0; p < curve.pillar_count(); ++p) {
        const Date date = curve.dates()[curve.pillar_node(p)];
        const auto& nodes = seeded_nodes.nodes;
        const auto at = std::lower_bound(nodes.begin(), nodes.end(), date,
                                         [](const std::pair<Date, double>& node, Date d) { return node.first < d; });
        x.push_back(at != nodes.end() && at->first == date ? seeded_nodes.seeds[static_cast<std::size_t>(at - nodes.begin())]
                                                           : curve.pillar_log_df(p).value());
    }

    // Each turn's drop on the seeded curve, where its days run at the level
    // of the days around them (by helper; NaN for the others).
    std::vector<double> seed_drops(sorted.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t h = 0; h < sorted.size(); ++h) {
        if (const auto start = sorted[h]->turn_start()) {
            seed_drops[h] = curve.log_df(*start).value() - curve.log_df(sorted[h]->pillar_date()).value();
        }
    }
    BlockScratch scratch(blocks);
    if (auto pass = newton_pass(curve, x, blocks, sorted, discount, context, seed_drops, scratch); !pass) {
        return std::unexpected(pass.error());
    }
    for (int sweep = 1; sweep <= kMaxResweeps; ++sweep) {
        if (worst_miss(curve, sorted, discount, context).exact) return curve;
        if (auto pass = newton_pass(curve, x, blocks, sorted, discount, context, {}, scratch); !pass) {
            return std::unexpected(pass.error());
        }
    }
    const WorstMiss worst = worst_miss(curve, sorted, discount, context);
    if (worst.exact) return curve;
    return std::unexpected(BootstrapError::resweep_miss(sorted[worst.helper]->pillar_date(), worst.residual));
}

std::expected<CalibratedCurves, BootstrapError> calibrate_staged(const CalibrationSystem& system, bool warm_start) {
    const SolveContext context = SolveContext::of(system);
    const auto solve = [&](std::span<const SharedHelper> helpers,
                           const YieldCurve* discount) -> std::expected<PiecewiseDiscountCurve, BootstrapError> {
        auto curve = solve_curve(system.reference_date(), helpers, system.interpolation(), system.extrapolation(),
                                 discount, context, warm_start);
        if (curve) curve->mark_solved();
        return curve;
    };
    const auto& groups = system.forward_groups();
    CalibratedCurves result;

    if (!system.fixed_discount && groups.empty() && system.discount_helpers().empty()) {
        return std::unexpected(BootstrapError::no_helpers());
    }
    if (system.fixed_discount && groups.empty()) return std::unexpected(BootstrapError::no_helpers());
    if (!system.fixed_discount && system.discount_helpers().empty() && groups.size() >= 2) {
        return std::unexpected(BootstrapError::no_discount_helpers());
    }
    if (auto valid = system.validate_peers(); !valid) return std::unexpected(valid.error());

    if (!system.fixed_discount && system.discount_helpers().empty()) {
        // A single index discounts itself.
        const auto& [name, helpers] = *groups.begin();
        auto curve = solve(helpers, nullptr);
        if (!curve) return std::unexpected(std::move(curve.error()));
        result.slots.push_back({std::move(*curve), CurveRole::forward(name), name});
    } else {
        if (system.fixed_discount) {
            result.slots.push_back({*system.fixed_discount, CurveRole::discount(), "discount"});
            result.discount_held_fixed = true;
        } else {
            auto curve = solve(system.discount_helpers(), nullptr);
            if (!curve) return std::unexpected(std::move(curve.error()));
            result.slots.push_back({std::move(*curve), CurveRole::discount(), "discount"});
        }
        for (const auto& [name, helpers] : groups) {
            auto curve = solve(helpers, &result.slots.front().curve);
            if (!curve) return std::unexpected(std::move(curve.error()));
            result.slots.push_back({std::move(*curve), CurveRole::forward(name), name});
        }
    }
    result.telescoping = system.self_discounting_indices();
    return result;
}

}  // namespace zadezozad::curves
