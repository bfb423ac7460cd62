#include "curves/calibration_core/least_squares.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/panic.hpp"
#include "curves/calibration_core/distinct_helpers.hpp"
#include "curves/calibration_core/helper_turns.hpp"
#include "curves/calibration_core/unusable_helper.hpp"
#include "curves/calibration_core/normal_equations.hpp"

namespace zadezozad::curves {

namespace {

constexpr double kDampingCap = 1e16;

double norm2(std::span<const double> v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum);
}

// The largest singular value of J from its normal matrix N = J^T J, by power
// iteration from the diagonal; never below the largest column norm, so the
// estimate can only err on the strict side.
double spectral_norm(const Matrix& normal) {
    const std::size_t m = normal.size();
    double largest = 0.0;
    std::vector<double> x(m);
    for (std::size_t j = 0; j < m; ++j) {
        x[j] = std::sqrt(std::max(normal[j][j], 0.0));
        largest = std::max(largest, normal[j][j]);
    }
    std::vector<double> y(m);
    for (int pass = 0; pass < 32; ++pass) {
        const double size = norm2(x);
        if (!(size > 0.0) || !std::isfinite(size)) break;
        for (std::size_t i = 0; i < m; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < m; ++j) sum += normal[i][j] * x[j];
            y[i] = sum / size;
        }
        // |N x| / |x| never exceeds the largest eigenvalue of N.
        largest = std::max(largest, norm2(y));
        x.swap(y);
    }
    return std::sqrt(largest);
}

// The step of the damped normal equations (N + damping I) step = -g; none
// when the damped matrix is not positive definite.
std::optional<std::vector<double>> damped_step(Matrix normal, std::span<const double> gradient, double damping) {
    const std::size_t m = gradient.size();
    for (std::size_t j = 0; j < m; ++j) normal[j][j] += damping;
    std::vector<double> minus_g(m);
    for (std::size_t j = 0; j < m; ++j) minus_g[j] = -gradient[j];
    return solve_spd(normal, minus_g);
}

int find_forward_slot(std::span<const CurveSlot> slots, std::string_view index) {
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].role.is_forward_of(index)) return static_cast<int>(s);
    }
    return -1;
}

}  // namespace

JointSolve::JointSolve(std::vector<CurveSlot>& slots, const YieldCurve* fixed_discount,
                       std::span<const SharedHelper> helpers, const SolveContext& context,
                       const std::set<std::string, std::less<>>& self_discounting)
    : slots_(&slots), fixed_discount_(fixed_discount), helpers_(helpers), context_(context) {
    int discount = fixed_discount ? kFixed : kNone;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].role.is_discount()) {
            discount = static_cast<int>(s);
            break;
        }
    }
    routes_.reserve(helpers.size());
    for (const auto& helper : helpers) {
        Route route;
        if (const auto peer = helper->peer_index()) {
            route.peer = find_forward_slot(slots, *peer);
            // Only a self-discounting peer reads the discount curve; any other
            // peer not solved here is looked up among the peer curves.
            if (route.peer == kNone && self_discounting.contains(*peer)) route.peer = discount;
        }
        const CurveRole role = helper->pillar_curve();
        switch (role.kind) {
            case CurveRole::Kind::Discount:
                if (discount == kNone) panic("discount helper requires a discount slot");
                route.discount = discount;
                break;
            case CurveRole::Kind::Forward:
                if (const int own = find_forward_slot(slots, role.name); own != kNone) {
                    route.projection = own;
                    route.discount = discount != kNone ? discount : own;
                } else {
                    if (discount == kNone) panic("a self-discounting index requires the discount slot");
                    route.discount = discount;
                }
                break;
            case CurveRole::Kind::Credit: panic("credit helpers do not route through the rates system");
            case CurveRole::Kind::Repo: panic("repo helpers do not route through the rates system");
            case CurveRole::Kind::SecuritySpread: panic("security-spread helpers do not route through the rates system");
            case CurveRole::Kind::Inflation: panic("inflation helpers do not route through the rates system");
        }
        routes_.push_back(route);
    }
}

const YieldCurve* JointSolve::curve_at(int index, std::span<const PiecewiseDiscountCurve* const> curves) const {
    if (index == kFixed) return fixed_discount_;
    if (index == kNone) return nullptr;
    return curves[static_cast<std::size_t>(index)];
}

template <class F>
auto JointSolve::with_view(std::size_t helper, std::span<const PiecewiseDiscountCurve* const> curves,
                           F&& body) const {
    const Route& route = routes_[helper];
    HelperCurves view;
    view.discount = curve_at(route.discount, curves);
    view.projection = curve_at(route.projection, curves);
    view.peer_projection = curve_at(route.peer, curves);
    view.fixings = context_.fixings;
    view.peers = context_.peers;
    view.fx = context_.fx;
    if (context_.base) {
        // The helper discounts at base x layer; the base is a constant.
        const BaseComposed composed(*context_.base, *view.discount);
        view.discount = &composed;
        return body(*helpers_[helper], view);
    }
    return body(*helpers_[helper], view);
}

std::vector<const PiecewiseDiscountCurve*> JointSolve::slot_curves() const {
    std::vector<const PiecewiseDiscountCurve*> curves;
    curves.reserve(slots_->size());
    for (const auto& slot : *slots_) curves.push_back(&slot.curve);
    return curves;
}

std::vector<PiecewiseDiscountCurve> JointSolve::scratch_copies() const {
    std::vector<PiecewiseDiscountCurve> scratch;
    scratch.reserve(slots_->size());
    for (const auto& slot : *slots_) scratch.push_back(slot.curve);
    return scratch;
}

std::vector<double> JointSolve::augmented_residuals(const LeastSquaresTerms& terms) const {
    const auto curves = slot_curves();
    std::vector<double> r;
    r.reserve(helpers_.size());
    for (std::size_t i = 0; i < helpers_.size(); ++i) {
        r.push_back(with_view(i, curves, [](const RateHelper& h, const HelperCurves& v) {
            return h.residual(v).value();
        }));
    }
    if (terms.weights) {
        const auto& w = *terms.weights;
        for (std::size_t i = 0; i < std::min(r.size(), w.size()); ++i) r[i] = w[i] * r[i];
    }
    if (terms.smoothing) {
        const auto offsets = slot_offsets(*slots_);
        auto smooth = smoothing_rows(*slots_, offsets.offsets, offsets.total, *terms.smoothing);
        r.insert(r.end(), smooth.values.begin(), smooth.values.end());
    }
    return r;
}

std::expected<std::pair<std::vector<std::vector<double>>, std::vector<double>>, BootstrapError>
JointSolve::build_jacobian_and_residuals(std::vector<PiecewiseDiscountCurve>& scratch) const {
    const auto& slots = *slots_;
    if (scratch.size() != slots.size()) panic("build_jacobian_and_residuals: one scratch curve per slot");
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const PiecewiseDiscountCurve& source = slots[s].curve;
        if (scratch[s].pillar_count() != source.pillar_count()) panic("build_jacobian_and_residuals: node counts differ");
        for (std::size_t k = 0; k < source.pillar_count(); ++k) {
            scratch[s].set_pillar_log_df(k, source.pillar_log_df(k).passive());
        }
    }
    const auto offsets = slot_offsets(slots);
    const std::size_t m = offsets.total;
    std::vector<const PiecewiseDiscountCurve*> curves;
    curves.reserve(scratch.size());
    for (const auto& c : scratch) curves.push_back(&c);

    // One recording; the tape restarts for every helper, so each reverse
    // sweep walks that helper's statements only. A helper's statements never
    // read another helper's, so the rows are the ones a single shared tape
    // with n sweeps gives, at a fraction of the cost.
    auto built = with_recording_tape([&](Tape& tape) {
        std::vector<std::vector<ActiveReal>> inputs(scratch.size());
        std::vector<std::vector<double>> rows(helpers_.size(), std::vector<double>(m, 0.0));
        std::vector<double> values(helpers_.size());
        for (std::size_t i = 0; i < helpers_.size(); ++i) {
            tape.clear();
            for (std::size_t s = 0; s < scratch.size(); ++s) inputs[s] = scratch[s].register_pillars_as_inputs();
            ActiveReal r = with_view(i, curves, [](const RateHelper& h, const HelperCurves& v) { return h.residual(v); });
            values[i] = r.value();
            seed_and_sweep(tape, r);
            for (std::size_t s = 0; s < inputs.size(); ++s) {
                for (std::size_t k = 0; k < inputs[s].size(); ++k) {
                    rows[i][offsets.offsets[s] + k] = tape.adjoint(inputs[s][k].slot());
                }
            }
        }
        for (auto& c : scratch) {
            for (std::size_t k = 0; k < c.pillar_count(); ++k) c.set_pillar_log_df(k, c.pillar_log_df(k).passive());
        }
        return std::pair{std::move(rows), std::move(values)};
    });
    if (!built) return std::unexpected(BootstrapError::recording(built.error().display()));
    return std::move(*built);
}

std::expected<JointSolve::System, BootstrapError> JointSolve::weighted_system(
    std::vector<PiecewiseDiscountCurve>& scratch, const LeastSquaresTerms& terms) const {
    const std::size_t m = slot_offsets(*slots_).total;
    auto built = build_jacobian_and_residuals(scratch);
    if (!built) return std::unexpected(std::move(built.error()));
    System system{std::move(built->first), std::move(built->second), {}};
    auto& [jac, res, g] = system;
    if (terms.weights) {
        const auto& w = *terms.weights;
        for (std::size_t i = 0; i < std::min({jac.size(), res.size(), w.size()}); ++i) {
            for (double& entry : jac[i]) entry *= w[i];
            res[i] *= w[i];
        }
    }
    if (terms.smoothing) {
        const auto offsets = slot_offsets(*slots_);
        auto smooth = smoothing_rows(*slots_, offsets.offsets, m, *terms.smoothing);
        for (auto& row : smooth.rows) jac.push_back(std::move(row));
        res.insert(res.end(), smooth.values.begin(), smooth.values.end());
    }
    g.assign(m, 0.0);
    for (std::size_t i = 0; i < std::min(jac.size(), res.size()); ++i) {
        for (std::size_t j = 0; j < m; ++j) g[j] += res[i] * jac[i][j];
    }
    return system;
}

bool JointSolve::System::stationary(double gradient_tolerance) const {
    // |J^T r| <= |J| |r|: the gradient is measured against the scale of the
    // weighted, smoothed system, so weights and quote units do not decide
    // whether its optimum counts as one.
    const double size = norm2(gradient);
    if (size <= gradient_tolerance) return true;
    // The Frobenius norm bounds the spectral one from above and costs one
    // pass over J: a gradient beyond it needs no normal matrix to fail.
    double frobenius = 0.0;
    for (const auto& row : jacobian) {
        for (double entry : row) frobenius += entry * entry;
    }
    const double scale = gradient_tolerance * norm2(residuals);
    return size <= scale * std::sqrt(frobenius) &&
           size <= scale * spectral_norm(normal_matrix(jacobian, gradient.size()));
}

std::expected<void, BootstrapError> JointSolve::run_lm(const LmSettings& settings, const LeastSquaresTerms& terms) {
    const std::size_t n = helpers_.size();
    const std::size_t m = slot_offsets(*slots_).total;
    std::vector<double> p = read_parameters(*slots_);
    std::vector<double> r = augmented_residuals(terms);
    double v = norm2(r);
    if (v < settings.tolerance) return {};

    double lambda = settings.lambda0;
    std::vector<PiecewiseDiscountCurve> scratch = scratch_copies();
    bool converged = false;
    std::uint64_t k = 0;
    while (settings.max_iterations > 0) {
        auto built = weighted_system(scratch, terms);
        if (!built) return std::unexpected(std::move(built.error()));
        const System& here = *built;
        const auto& jac = here.jacobian;
        const auto& res = here.residuals;
        const auto& g = here.gradient;
        if (terms.gradient_stop && here.stationary(settings.gradient_tolerance)) {
            converged = true;
            break;
        }
        ++k;
        // Moves to p + step when that lowers the residual norm, else restores p.
        const auto try_step = [&](const std::vector<double>& step) {
            std::vector<double> trial(m);
            for (std::size_t j = 0; j < m; ++j) trial[j] = p[j] + step[j];
            write_parameters(*slots_, trial);
            std::vector<double> r_trial = augmented_residuals(terms);
            const double u = norm2(r_trial);
            if (!(u < v)) {
                write_parameters(*slots_, p);
                return false;
            }
            p = std::move(trial);
            v = u;
            r = std::move(r_trial);
            converged = u < settings.tolerance;
            return true;
        };
        // A square triangular system (a staged bootstrap being polished) takes
        // the Newton step by substitution; LM damping only when it fails to help.
        if (!terms.weights && !terms.smoothing && res.size() == m) {
            if (auto order = triangular_order(jac, m)) {
                std::vector<double> minus_r(m);
                for (std::size_t i = 0; i < m; ++i) minus_r[i] = -res[i];
                if (try_step(solve_triangular(jac, *order, minus_r))) {
                    if (converged || k == settings.max_iterations) break;
                    continue;
                }
            }
        }
        const auto delta = damped_step(normal_matrix(jac, m), g, lambda);
        if (delta && try_step(*delta)) {
            if (converged) break;
            lambda *= settings.lambda_down;
        } else {
            lambda *= settings.lambda_up;
        }
        if (lambda > kDampingCap) {
            if (terms.gradient_stop) {
                auto settled = settle_at_optimum(here, p, v, scratch, settings, terms);
                if (!settled) return std::unexpected(std::move(settled.error()));
                if (*settled) {
                    // Converged: the residuals are not read again.
                    p = read_parameters(*slots_);
                    converged = true;
                }
            }
            break;
        }
        if (k == settings.max_iterations) break;
    }
    write_parameters(*slots_, p);
    if (converged || v < settings.tolerance) return {};

    // The worst helper at the best point; a NaN residual is named first.
    std::size_t worst = 0;
    double largest = -1.0;
    for (std::size_t i = 0; i < std::min(n, r.size()); ++i) {
        if (std::isnan(r[i])) {
            worst = i;
            break;
        }
        if (std::fabs(r[i]) >= largest) {
            largest = std::fabs(r[i]);
            worst = i;
        }
    }
    if (n == 0) panic("run_lm: a least-squares solve without helpers");
    return std::unexpected(BootstrapError::not_converged(helpers_[worst]->pillar_date()));
}

std::expected<bool, BootstrapError> JointSolve::settle_at_optimum(
    const System& here, std::span<const double> p, double v, std::vector<PiecewiseDiscountCurve>& scratch,
    const LmSettings& settings, const LeastSquaresTerms& terms) {
    // Close to a weighted optimum whose residuals are not zero, the decrease
    // a step brings falls below the round-off of the residual norm, and every
    // step is rejected until the damping cap although the gradient, taken by
    // adjoints, still points somewhere. The Gauss-Newton step is taken once,
    // and the point it lands on is judged by its gradient, which round-off
    // does not hide.
    const std::size_t m = p.size();
    // A node no helper reads has a zero column and a zero gradient entry; the
    // least damping that makes the matrix definite leaves that node where it is.
    Matrix normal = normal_matrix(here.jacobian, m);
    double scale = 0.0;
    for (std::size_t j = 0; j < m; ++j) scale = std::max(scale, normal[j][j]);
    const auto step = damped_step(std::move(normal), here.gradient, scale * std::numeric_limits<double>::epsilon());
    if (!step) return false;
    // |J step|^2: how far the linear model moves the residuals.
    double reach = 0.0;
    std::vector<double> trial(m);
    for (std::size_t j = 0; j < m; ++j) {
        reach -= here.gradient[j] * (*step)[j];
        trial[j] = p[j] + (*step)[j];
    }
    write_parameters(*slots_, trial);
    // Round-off may leave the norm a hair above v; a landing worse than the
    // step's whole reach means the model was wrong, not the round-off.
    const double u = norm2(augmented_residuals(terms));
    bool settled = u <= v + std::sqrt(std::max(reach, 0.0));
    if (settled) {
        auto there = weighted_system(scratch, terms);
        if (!there) return std::unexpected(std::move(there.error()));
        settled = there->stationary(settings.gradient_tolerance);
    }
    if (!settled) write_parameters(*slots_, p);
    return settled;
}

namespace {

std::expected<PiecewiseDiscountCurve, BootstrapError> curve_from_factors(
    Date reference_date, const std::vector<std::pair<Date, double>>& nodes, Interpolation interpolation) {
    auto curve = PiecewiseDiscountCurve::from_discount_factors(reference_date, nodes, interpolation);
    if (!curve) return std::unexpected(no_starting_curve(curve.error().display()));
    return std::move(*curve);
}

// Why the flat starting curve could not be built, named by the helper behind
// it: a pillar on or before the reference date, else the quote whose seed
// rate lies furthest out (the one that carried the average rate beyond any
// discount factor).
BootstrapError unusable_flat_seed(Date reference_date, std::span<const SharedHelper> helpers,
                                  const BootstrapError& cause) {
    const SharedHelper* furthest = nullptr;
    double furthest_rate = -1.0;
    for (const SharedHelper& helper : helpers) {
        const Date pillar = helper->pillar_date();
        if (!(reference_date < pillar)) return pillar_not_after_reference(*helper, reference_date);
        const double tau = static_cast<double>(pillar - reference_date) / 365.0;
        const double rate = std::fabs(helper->seed_log_df(reference_date) / tau);
        const double measure = std::isfinite(rate) ? rate : std::numeric_limits<double>::infinity();
        if (furthest == nullptr || measure > furthest_rate) {
            furthest = &helper;
            furthest_rate = measure;
        }
    }
    if (furthest == nullptr) return cause;
    return no_solution_for(**furthest, cause.text);
}

}  // namespace

std::expected<PiecewiseDiscountCurve, BootstrapError> seed_curve_on_grid(Date reference_date,
                                                                         std::span<const Date> grid,
                                                                         std::span<const SharedHelper> helpers,
                                                                         const PiecewiseDiscountCurve* warm_start,
                                                                         Interpolation interpolation) {
    std::vector<std::pair<Date, double>> nodes;
    nodes.reserve(grid.size());
    if (warm_start) {
        for (Date d : grid) nodes.emplace_back(d, std::exp(warm_start->log_df(d).value()));
    } else {
        double sum = 0.0;
        std::size_t count = 0;
        for (const auto& helper : helpers) {
            const Date pillar = helper->pillar_date();
            if (pillar <= reference_date) continue;
            const double tau = static_cast<double>(pillar - reference_date) / 365.0;
            sum += -helper->seed_log_df(reference_date) / tau;
            ++count;
        }
        const double zbar = count > 0 ? sum / static_cast<double>(count) : 0.0;
        for (Date d : grid) nodes.emplace_back(d, std::exp(-zbar * static_cast<double>(d - reference_date) / 365.0));
        auto seeded = curve_from_factors(reference_date, nodes, interpolation);
        if (!seeded) return std::unexpected(unusable_flat_seed(reference_date, helpers, seeded.error()));
        return seeded;
    }
    return curve_from_factors(reference_date, nodes, interpolation);
}

std::expected<PiecewiseDiscountCurve, BootstrapError> seed_flat_layer(Date reference_date, std::span<const Date> grid,
                                                                      Interpolation interpolation) {
    std::vector<std::pair<Date, double>> nodes;
    nodes.reserve(grid.size());
    for (Date d : grid) nodes.emplace_back(d, 1.0);
    return curve_from_factors(reference_date, nodes, interpolation);
}

namespace {

std::expected<void, BootstrapError> check_custom_pillars(const CalibrationSystem& system) {
    if (!system.pillars) return {};
    const auto& pillars = *system.pillars;
    const Date reference = system.reference_date();
    if (pillars.empty()) return std::unexpected(BootstrapError::invalid_pillars("empty pillar list"));
    for (Date d : pillars) {
        if (d <= reference) {
            return std::unexpected(BootstrapError::invalid_pillars(fmt::format(
                "pillar {} is on or before the reference date {}", d.to_string(), reference.to_string())));
        }
    }
    for (std::size_t i = 1; i < pillars.size(); ++i) {
        if (pillars[i] == pillars[i - 1]) {
            return std::unexpected(BootstrapError::invalid_pillars(fmt::format("duplicate pillar {}", pillars[i].to_string())));
        }
        if (pillars[i] < pillars[i - 1]) {
            return std::unexpected(
                BootstrapError::invalid_pillars(fmt::format("pillars not ascending at {}", pillars[i].to_string())));
        }
    }
    return {};
}

const PiecewiseDiscountCurve* warm_slot(const std::optional<CalibratedCurves>& warm, const CurveRole& role) {
    if (!warm) return nullptr;
    for (const auto& slot : warm->slots) {
        if (slot.role == role) return &slot.curve;
    }
    return nullptr;
}

}  // namespace

std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> calibrate_ls(
    const CalibrationSystem& system, const LmSettings& settings) {
    if (auto pillars = check_custom_pillars(system); !pillars) return std::unexpected(pillars.error());
    const auto& groups = system.forward_groups();
    if (system.discount_helpers().empty()) {
        if (groups.empty()) return std::unexpected(BootstrapError::no_helpers());
        if (groups.size() >= 2) return std::unexpected(BootstrapError::no_discount_helpers());
    }
    if (auto valid = system.validate_peers(); !valid) return std::unexpected(valid.error());
    const std::vector<SharedHelper> listed = system.flat_helpers();
    if (auto dated = check_helper_references(system.reference_date(), listed, system.fixings()); !dated) {
        return std::unexpected(dated.error());
    }
    // A helper projects on its discount curve when it pins that curve, its
    // index discounts itself, or its one forward curve is the only curve.
    const bool forward_alone = system.discount_helpers().empty() && groups.size() == 1;
    const auto one_curve = [&](const RateHelper& helper) {
        const CurveRole role = helper.pillar_curve();
        return role.is_discount() || forward_alone || system.self_discounting().contains(role.name);
    };
    if (auto reachable = check_reachable_quotes(listed, one_curve); !reachable) return std::unexpected(reachable.error());
    if (auto distinct = check_one_quote_per_instrument(listed, system.discount_helpers().size()); !distinct) {
        return std::unexpected(distinct.error());
    }

    std::optional<CalibratedCurves> warm;
    if (!system.base && !system.has_co_solved_reads()) {
        if (auto staged = calibrate_staged(system)) warm = std::move(*staged);
    }

    const Date reference = system.reference_date();
    std::vector<CurveSlot> slots;
    std::vector<SharedHelper> helpers;
    std::vector<double> weights;
    std::vector<Date> solved_at;
    const auto add_slot = [&](std::span<const SharedHelper> group, std::span<const double> group_weights,
                              CurveRole role, std::string label) -> std::expected<void, BootstrapError> {
        const std::vector<Date> grid = system.grid_for(group);
        auto seed = system.base ? seed_flat_layer(reference, grid, system.interpolation())
                                : seed_curve_on_grid(reference, grid, group, warm_slot(warm, role),
                                                     system.interpolation());
        if (!seed) return std::unexpected(std::move(seed.error()));
        auto turned = with_helper_turns(std::move(*seed), group);
        if (!turned) return std::unexpected(std::move(turned.error()));
        auto shaped = system.shape_slot(std::move(*turned));
        if (!shaped) return std::unexpected(std::move(shaped.error()));
        slots.push_back({std::move(*shaped), std::move(role), std::move(label)});
        helpers.insert(helpers.end(), group.begin(), group.end());
        weights.insert(weights.end(), group_weights.begin(), group_weights.end());
        const std::vector<Date> own = solved_pillar_dates(group);
        solved_at.insert(solved_at.end(), own.begin(), own.end());
        return {};
    };
    if (!system.discount_helpers().empty()) {
        if (auto added = add_slot(system.discount_helpers(), system.discount_weights(), CurveRole::discount(),
                                  "discount");
            !added) {
            return std::unexpected(added.error());
        }
    }
    for (const auto& [name, group] : groups) {
        if (auto added = add_slot(group, system.forward_weights().at(name), CurveRole::forward(name), name); !added) {
            return std::unexpected(added.error());
        }
    }

    const auto offsets = slot_offsets(slots);
    const std::size_t n = helpers.size();
    const std::size_t m = offsets.total;
    if (n < m && !system.smoothing) return std::unexpected(BootstrapError::under_determined(n, m));

    // A weight sets its helper's share of the objective and nothing else, so
    // the solve reads the weights at one scale whatever the caller's: an
    // exactly determined list is its quotes whatever its weights (each
    // residual held in its own quote units, as the bootstrap holds it), and
    // any other list is solved with its weights divided by the largest one,
    // the smoothing weight with them, which leaves its optimum where it was
    // while no common scale can pass a stop at the start point or push one
    // below round-off. A zero smoothing weight adds nothing to the objective.
    const bool smoothed = system.smoothing.value_or(0.0) > 0.0;
    const bool exact = n == m && !smoothed;
    const double scale = exact ? 1.0 : *std::max_element(weights.begin(), weights.end());
    std::vector<double> shares(weights.size(), 1.0);
    if (!exact) std::transform(weights.begin(), weights.end(), shares.begin(), [&](double w) { return w / scale; });
    LeastSquaresTerms terms;
    if (system.smoothing) terms.smoothing = *system.smoothing / scale;
    terms.weights = std::span<const double>(shares);
    terms.gradient_stop = !exact;

    const SolveContext context = SolveContext::of(system);
    JointSolve solve(slots, nullptr, helpers, context, system.self_discounting());
    if (auto solved = solve.run_lm(settings, terms); !solved) return std::unexpected(std::move(solved.error()));

    std::vector<PiecewiseDiscountCurve> scratch = solve.scratch_copies();
    auto rows = solve.build_jacobian_and_residuals(scratch);
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (CurveSlot& slot : slots) slot.curve.mark_solved();
    auto jacobian =
        calibration_jacobian_with(slots, helpers, rows->first, m, terms.smoothing, terms.weights, solved_at);
    if (!jacobian) return std::unexpected(std::move(jacobian.error()));

    const std::vector<std::string> telescoping = system.self_discounting_indices();
    CalibratedCurves bundle;
    bundle.slots = std::move(slots);
    bundle.telescoping = telescoping;
    return std::pair{std::move(bundle), std::move(*jacobian).with_telescoping(telescoping)};
}

}  // namespace zadezozad::curves
