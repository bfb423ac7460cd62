#include "curves/calibration_core/staged_bootstrap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/debug_f64.hpp"

#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/helper_turns.hpp"
#include "curves/calibration_core/unusable_helper.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

namespace {

constexpr double kExactFit = kStagedExactFit;
constexpr int kMaxNewtonSteps = 64;
constexpr int kMaxResweeps = 20;

struct NewtonPoint {
    double residual = 0.0;
    bool needs_step = false;
    double derivative = 0.0;
};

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
        if (!(std::fabs(r.value()) < kExactFit)) {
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

// Newton on each node in turn, every other node held. A zero or non-finite
// derivative, or a non-finite iterate, ends the solve at that pillar.
std::expected<void, BootstrapError> newton_pass(PiecewiseDiscountCurve& curve, std::vector<double>& x,
                                                std::span<const SharedHelper> sorted, const YieldCurve* discount,
                                                const SolveContext& context) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        bool exact = false;
        for (int step = 0; step < kMaxNewtonSteps && !exact; ++step) {
            auto point = residual_and_derivative(curve, discount, context, *sorted[i], i);
            if (!point) return std::unexpected(std::move(point.error()));
            if (!point->needs_step) {
                exact = true;
                break;
            }
            const double next = x[i] - point->residual / point->derivative;
            if (point->derivative == 0.0 || !std::isfinite(point->derivative) || !std::isfinite(next)) {
                return std::unexpected(BootstrapError::not_converged(sorted[i]->pillar_date()));
            }
            x[i] = next;
            curve.set_pillar_log_df(i, ActiveReal(next));
        }
        // The value after the last step is not tested.
        if (!exact) return std::unexpected(BootstrapError::not_converged(sorted[i]->pillar_date()));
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
    worst.exact = largest < kExactFit;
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

}  // namespace

std::expected<PiecewiseDiscountCurve, BootstrapError> solve_curve(Date reference_date,
                                                                  std::span<const SharedHelper> helpers,
                                                                  Interpolation interpolation,
                                                                  Extrapolation extrapolation,
                                                                  const YieldCurve* discount,
                                                                  const SolveContext& context) {
    if (helpers.empty()) return std::unexpected(BootstrapError::no_helpers());
    if (auto refusal = refuse_scheme(interpolation)) return std::unexpected(std::move(*refusal));
    if (auto dated = check_helper_references(reference_date, helpers, context.fixings); !dated) return std::unexpected(dated.error());

    std::vector<SharedHelper> sorted(helpers.begin(), helpers.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SharedHelper& a, const SharedHelper& b) { return a->pillar_date() < b->pillar_date(); });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i]->pillar_date() == sorted[i - 1]->pillar_date()) {
            return std::unexpected(BootstrapError::duplicate_pillar(sorted[i]->pillar_date()));
        }
    }

    std::vector<double> x;
    std::vector<std::pair<Date, double>> nodes;
    x.reserve(sorted.size());
    nodes.reserve(sorted.size());
    for (const auto& helper : sorted) {
        x.push_back(helper->seed_log_df(reference_date));
        nodes.emplace_back(helper->pillar_date(), std::exp(x.back()));
    }
    auto seeded = PiecewiseDiscountCurve::from_discount_factors(reference_date, nodes, interpolation);
    if (!seeded) return std::unexpected(unusable_seed(reference_date, sorted, nodes, seeded.error()));
    auto turned = with_helper_turns(std::move(*seeded), sorted);
    if (!turned) return std::unexpected(std::move(turned.error()));
    PiecewiseDiscountCurve curve = std::move(*turned);
    curve.set_extrapolation(extrapolation);

    if (auto pass = newton_pass(curve, x, sorted, discount, context); !pass) return std::unexpected(pass.error());
    for (int sweep = 1; sweep <= kMaxResweeps; ++sweep) {
        if (worst_miss(curve, sorted, discount, context).exact) return curve;
        if (auto pass = newton_pass(curve, x, sorted, discount, context); !pass) return std::unexpected(pass.error());
    }
    const WorstMiss worst = worst_miss(curve, sorted, discount, context);
    if (worst.exact) return curve;
    return std::unexpected(BootstrapError::resweep_miss(sorted[worst.helper]->pillar_date(), worst.residual));
}

std::expected<CalibratedCurves, BootstrapError> calibrate_staged(const CalibrationSystem& system) {
    const SolveContext context = SolveContext::of(system);
    const auto solve = [&](std::span<const SharedHelper> helpers,
                           const YieldCurve* discount) -> std::expected<PiecewiseDiscountCurve, BootstrapError> {
        auto curve = solve_curve(system.reference_date(), helpers, system.interpolation(), system.extrapolation(),
                                 discount, context);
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
