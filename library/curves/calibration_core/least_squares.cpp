#include "curves/calibration_core/least_squares.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/panic.hpp"
#include "maths/householder_reduction.hpp"
#include "maths/stacked_least_squares.hpp"
#include "maths/settled_step.hpp"
#include "curves/calibration_core/distinct_helpers.hpp"
#include "curves/calibration_core/fixed_pillars.hpp"
#include "curves/calibration_core/helper_turns.hpp"
#include "curves/calibration_core/least_squares_internals.hpp"
#include "curves/calibration_core/unusable_helper.hpp"
#include "curves/calibration_core/normal_equations.hpp"

namespace zadezozad::curves {

using namespace least_squares_detail;

namespace {

// The reach |J step| below which a step is lost in the residual norm's
// round-off, relative to the norm v: the fall it could bring, reach^2, within
// kGainUlps units of v^2. The residuals' own round-off adds to it.
const double kNoiseReach = std::sqrt(kGainUlps * kEpsilon);
// Landings a bent step always takes: the step itself and its corrections.
// Further corrections are taken only while they converge (bent_landing_limit),
// and never more than double has digits: each at least halves the last
// correction's fall, so by then the falls are beyond the norm's resolution.
constexpr int kCorrections = 4;
constexpr int kMostCorrections = std::numeric_limits<double>::digits;

// Where the landings of a bent step, at the norms `before`, `last` and `now`
// in turn, fall each time by at most half the last fall (a correction whose
// linear model, read at the step's start, converges on the surface it bends
// to), the norm their series sums to: the rest of the falls carried on at the
// last ratio. Infinity where they do not converge so.
double bent_landing_limit(double before, double last, double now) {
    const double fall = last - now;
    const double ratio = fall / (before - last);
    if (!(fall > 0.0 && ratio > 0.0 && ratio <= 0.5)) return std::numeric_limits<double>::infinity();
    return now - fall * ratio / (1.0 - ratio);
}

// The step of the damped normal equations (N + damping I) step = -g of an
// exact fit; none when the damped matrix is not positive definite.
std::optional<std::vector<double>> damped_step(Matrix normal, std::span<const double> gradient, double damping) {
    const std::size_t m = gradient.size();
    for (std::size_t j = 0; j < m; ++j) normal[j][j] += damping;
    std::vector<double> minus_g(m);
    for (std::size_t j = 0; j < m; ++j) minus_g[j] = -gradient[j];
    return solve_spd(normal, minus_g);
}

}  // namespace

// How far a run's landings carry it, read at the first fresh Gauss-Newton
// step past each quarter of its budget, where StepPace reads its windows: the
// path its landings took over the later half of the iterations so far,
// carried at that pace over the rest of the budget, against the longest move
// that step still asks for. A run whose damped steps crawl, each landing a
// small share of that move and as many refused, covers less than the move
// itself at that pace: the budget's end does not find it at its optimum, and
// where only whether it reaches it is asked, it is read as not reaching it
// there, not at the budget's end.
class CrawlReach {
public:
    explicit CrawlReach(std::uint64_t budget) : budget_(budget), due_(std::max<std::uint64_t>(budget / kPaceWindows, 1)) {}
    // Reads the point p at iteration k, and whether the run falls short, at
    // its pace, of its Gauss-Newton step from there, which moves some
    // parameter by `longest`.
    bool falls_short(std::uint64_t k, std::span<const double> p, double longest) {
        if (!last_.empty()) path_ += longest_between(last_, p);
        last_.assign(p.begin(), p.end());
        marks_.emplace_back(k, path_);
        if (k < due_) return false;
        due_ += std::max<std::uint64_t>(budget_ / kPaceWindows, 1);
        const std::uint64_t from = k - k / 2;
        const auto mark = std::find_if(marks_.begin(), marks_.end(), [&](const auto& m) { return m.first >= from; });
        const std::uint64_t span = k - mark->first;
        if (span == 0 || k >= budget_) return false;
        const double pace = (path_ - mark->second) / static_cast<double>(span);
        return pace * static_cast<double>(budget_ - k) < longest;
    }

private:
    static double longest_between(std::span<const double> a, std::span<const double> b) {
        double longest = 0.0;
        for (std::size_t j = 0; j < a.size(); ++j) longest = std::fmax(longest, std::fabs(b[j] - a[j]));
        return longest;
    }
    std::uint64_t budget_;
    std::uint64_t due_;
    double path_ = 0.0;
    std::vector<double> last_;
    std::vector<std::pair<std::uint64_t, double>> marks_;
};

// Landings that neither fall nor rise beyond the norm's round-off, each step
// no shorter than half the last that shrank: the steps drift along a floor
// the norm cannot see, and a run of more than kWanderingSteps of them reads
// no optimum the rest of the budget would reach. A landing the norm sees
// rise is a step the linear model misread, which a later one may correct.
class FlatDrift {
public:
    explicit FlatDrift(double v) : lowest_(v) {}
    // Reads the norm v a landing reached, the round-off `unseen` of the
    // norm, and the longest move of the step from there.
    bool drifting(double v, double unseen, double longest) {
        const bool level = std::fabs(v - lowest_) <= unseen;
        lowest_ = std::fmin(lowest_, v);
        const bool shrank = longest < 0.5 * shortest_;
        if (shrank || !level) shortest_ = longest;
        run_ = level && !shrank ? run_ + 1 : 0;
        return run_ > kWanderingSteps;
    }

private:
    double lowest_;
    double shortest_ = std::numeric_limits<double>::infinity();
    int run_ = 0;
};

namespace {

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
        const std::vector<double> smooth = smoothing_values(*slots_, *terms.smoothing);
        r.insert(r.end(), smooth.begin(), smooth.end());
    }
    return r;
}

std::optional<std::vector<double>> JointSolve::residuals_below(const LeastSquaresTerms& terms, double ceiling,
                                                                std::span<const double> lead) const {
    // A sum of some of the squares, in any order, stays within one rounding a
    // row of their exact sum, at most that of all of them, which the norm's
    // own sum stays as close to: below a million rows a partial norm a part
    // in 1e9 above the ceiling puts the whole norm above it too.
    constexpr double kClearlyAbove = 1.0 + 1e-9;
    // Compared as squares where the bound's square is a normal double (its
    // rounding is far inside that margin), so that no row pays a square root;
    // by the root where it is not.
    const double bound = ceiling * kClearlyAbove;
    const double bound_squared = bound * bound;
    const bool by_squares = std::isnormal(bound_squared);
    const std::size_t n = helpers_.size();
    // The heaviest row of the lead is read first (an unread one before any),
    // then the rest in their own order.
    std::size_t heaviest = 0;
    if (lead.size() >= n) {
        double most = -1.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double size = std::isnan(lead[i]) ? std::numeric_limits<double>::infinity() : std::fabs(lead[i]);
            if (size > most) {
                most = size;
                heaviest = i;
            }
        }
    }
    const auto curves = slot_curves();
    // Room for the smoothing's rows too: a second difference for each run of
    // three pillars of a slot.
    std::size_t rows = n;
    if (terms.smoothing) {
        for (const CurveSlot& slot : *slots_) rows += std::max<std::size_t>(slot.curve.pillar_count(), 2) - 2;
    }
    std::vector<double> r;
    r.reserve(rows);
    r.resize(n);
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = k == 0 ? heaviest : k <= heaviest ? k - 1 : k;
        const double x = with_view(i, curves, [&terms, i](const RateHelper& h, const HelperCurves& v) {
            const double residual = h.residual(v).value();
            return terms.weights && i < terms.weights->size() ? (*terms.weights)[i] * residual : residual;
        });
        r[i] = x;
        sum += x * x;
        if (std::isnan(sum) || (by_squares ? sum > bound_squared : std::sqrt(sum) > bound)) return std::nullopt;
    }
    if (terms.smoothing) {
        const std::vector<double> smooth = smoothing_values(*slots_, *terms.smoothing);
        r.insert(r.end(), smooth.begin(), smooth.end());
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
    System system{built->first, std::move(built->second), {}, std::move(built->first), {}, {}, {}};
    system.recorded_at = read_parameters(*slots_);
    auto& jac = system.jacobian;
    auto& res = system.residuals;
    if (terms.weights) {
        const auto& w = *terms.weights;
        for (std::size_t i = 0; i < std::min({jac.size(), res.size(), w.size()}); ++i) {
            for (double& entry : jac[i]) entry *= w[i];
            res[i] *= w[i];
        }
    }
    if (terms.smoothing) {
        const double lambda = *terms.smoothing;
        system.smoothing = smoothing_shape();
        system.smoothing_weight = lambda;
        system.smooth_values = smoothing_values(*slots_, 1.0);
        for (const double value : system.smooth_values) res.push_back(lambda * value);
    }
    system.read_gradient(m);
    return system;
}

std::shared_ptr<const JointSolve::SmoothingShape> JointSolve::smoothing_shape() const {
    const auto offsets = slot_offsets(*slots_);
    std::vector<double> taus;
    taus.reserve(offsets.total);
    for (const CurveSlot& slot : *slots_) {
        for (std::size_t k = 0; k < slot.curve.pillar_count(); ++k) {
            taus.push_back(slot.curve.taus()[slot.curve.pillar_node(k)]);
        }
    }
    if (smoothing_shape_ && smoothing_shape_->taus == taus) return smoothing_shape_;
    auto shape = std::make_shared<SmoothingShape>();
    shape->band = smoothing_band(*slots_, offsets.offsets, 1.0);
    shape->rows = smoothing_rows(*slots_, offsets.offsets, offsets.total, 1.0).rows;
    shape->taus = std::move(taus);
    smoothing_shape_ = std::move(shape);
    return smoothing_shape_;
}

std::vector<std::vector<double>> JointSolve::System::with_smoothing_rows() const {
    std::vector<std::vector<double>> rows = jacobian;
    for (std::vector<double> row : smooth_rows()) {
        for (double& entry : row) entry *= smoothing_weight;
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::vector<std::vector<double>>& JointSolve::System::smooth_rows() const {
    static const std::vector<std::vector<double>> none;
    return smoothing ? smoothing->rows : none;
}

std::span<const maths::BandRow> JointSolve::System::smooth_band() const {
    if (!smoothing) return {};
    return smoothing->band;
}

void JointSolve::System::read_gradient(std::size_t m) {
    gradient.assign(m, 0.0);
    const std::size_t quoted = std::min(jacobian.size(), residuals.size());
    for (std::size_t i = 0; i < quoted; ++i) {
        for (std::size_t j = 0; j < m; ++j) gradient[j] += residuals[i] * jacobian[i][j];
    }
    // Each smoothing row's three entries, in the rows' order: its products
    // off the band are zeros, which leave the sums (never -0) as they are
    // while its residual is finite.
    const auto band = smooth_band();
    for (std::size_t i = 0; i < band.size() && quoted + i < residuals.size(); ++i) {
        const double r = residuals[quoted + i];
        if (!std::isfinite(r)) {
            for (std::size_t j = 0; j < m; ++j) gradient[j] += r * (band[i].at(j) * smoothing_weight);
            continue;
        }
        for (std::size_t k = 0; k < 3 && band[i].first + k < m; ++k) {
            gradient[band[i].first + k] += r * (band[i].entries[k] * smoothing_weight);
        }
    }
}

void JointSolve::refresh(System& at, std::span<const double> r, const LeastSquaresTerms& terms) const {
    at.residuals.assign(r.begin(), r.end());
    if (terms.smoothing) at.smooth_values = smoothing_values(*slots_, 1.0);
    at.read_gradient(at.gradient.size());
}

std::vector<double> JointSolve::gauss_newton_step(const System& at, const LeastSquaresTerms& terms,
                                                  std::optional<std::size_t>* unresolved) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    const std::span<const std::vector<double>> rows(at.jacobian.data(), quoted);
    std::vector<double> minus_r = negated(std::span(at.residuals).first(quoted));
    const std::vector<double> minus_s = negated(at.smooth_values);
    step_well_resolved_ = false;
    if (unresolved) {
        return maths::stacked_least_squares(rows, minus_r, at.smooth_rows(), minus_s, terms.smoothing.value_or(0.0), m,
                                            *unresolved, at.smooth_band());
    }
    return maths::stacked_least_squares(rows, minus_r, at.smooth_rows(), minus_s, terms.smoothing.value_or(0.0), m,
                                        step_well_resolved_, at.smooth_band());
}

std::vector<double> JointSolve::damped_gauss_newton_step(const System& at, double lambda,
                                                         const LeastSquaresTerms& terms) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), at.residuals.size()});
    std::vector<std::vector<double>> rows(at.jacobian.begin(), at.jacobian.begin() + static_cast<std::ptrdiff_t>(quoted));
    std::vector<double> minus_r = negated(std::span(at.residuals).first(quoted));
    const double root = std::sqrt(lambda);
    // Each column's size over the quotes' rows, then the smoothing rows that
    // read it (hypot with a zero leaves the size as it was).
    std::vector<double> sizes(m, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        for (const auto& row : at.jacobian) sizes[j] = std::hypot(sizes[j], row[j]);
    }
    for (const maths::BandRow& row : at.smooth_band()) {
        for (std::size_t k = 0; k < 3 && row.first + k < m; ++k) {
            sizes[row.first + k] = std::hypot(sizes[row.first + k], row.entries[k] * at.smoothing_weight);
        }
    }
    for (std::size_t j = 0; j < m; ++j) {
        const double size = sizes[j];
        std::vector<double> damping(m, 0.0);
        damping[j] = root * (size > 0.0 ? size : 1.0);
        rows.push_back(std::move(damping));
        minus_r.push_back(0.0);
    }
    const std::vector<double> minus_s = negated(at.smooth_values);
    return maths::stacked_least_squares(rows, minus_r, at.smooth_rows(), minus_s, terms.smoothing.value_or(0.0), m,
                                        at.smooth_band());
}

std::vector<double> JointSolve::correction_step(const System& at, std::span<const double> miss,
                                                const LeastSquaresTerms& terms) const {
    const std::size_t m = at.gradient.size();
    const std::size_t quoted = std::min({helpers_.size(), at.jacobian.size(), miss.size()});
    const std::span<const std::vector<double>> rows(at.jacobian.data(), quoted);
    std::vector<double> minus_miss(quoted);
    for (std::size_t i = 0; i < quoted; ++i) minus_miss[i] = -miss[i];
    const std::vector<double> held(at.smooth_values.size(), 0.0);
    return maths::stacked_least_squares(rows, minus_miss, at.smooth_rows(), held, terms.smoothing.value_or(0.0), m,
                                        at.smooth_band());
}

bool JointSolve::landed_below(std::span<const double> trial, std::vector<double>& p, double& v,
                              std::vector<double>& r, double ceiling, const LeastSquaresTerms& terms) {
    write_parameters(*slots_, trial);
    std::optional<std::vector<double>> landed = residuals_below(terms, ceiling, r);
    if (!landed) return false;
    const double u = norm2(*landed);
    if (!(u < ceiling)) return false;
    p.assign(trial.begin(), trial.end());
    v = u;
    r = std::move(*landed);
    return true;
}

bool JointSolve::corrected_landing(const System& at, std::vector<double> step, std::vector<double>& p, double& v,
                                   std::vector<double>& r, double ceiling, double noise,
                                   const LeastSquaresTerms& terms, double* first, bool while_converging) {
    // Where a light helper or the smoothing fixes a direction along a heavy
    // helper's curved surface, the Gauss-Newton step runs along the surface's
    // tangent and lands off it by its curvature, which the heavy row then
    // reads many decades louder than the gain: no damping helps, since the
    // step must still travel that far. Cancelling the landing's departure
    // from the linear model with the same rows brings it back onto the
    // surface (a second-order correction).
    const std::size_t m = p.size();
    const std::size_t quoted = std::min(helpers_.size(), at.jacobian.size());
    std::vector<double> trial(m);
    std::vector<double> miss(quoted);
    const std::vector<double> aim = step;
    // The norms the last two landings reached.
    double before = std::numeric_limits<double>::infinity();
    double last = std::numeric_limits<double>::infinity();
    for (int round = 0; round < kMostCorrections; ++round) {
        for (std::size_t j = 0; j < m; ++j) trial[j] = p[j] + step[j];
        // From the last of the fixed corrections on, a landing clearly above
        // the ceiling's round-off and, where the bend is carried on while it
        // converges, above the landing before it too, ends the bend whatever
        // its residuals: it is read only as far as that shows.
        const double ends = round + 1 < kCorrections ? std::numeric_limits<double>::infinity()
                            : while_converging      ? std::fmax(std::fmax(ceiling, ceiling + noise), last)
                                                    : std::fmax(ceiling, ceiling + noise);
        write_parameters(*slots_, trial);
        std::optional<std::vector<double>> read =
            std::isinf(ends) ? std::optional(augmented_residuals(terms)) : residuals_below(terms, ends, r);
        if (!read) break;
        const double u = norm2(*read);
        if (first && round == 0) *first = u;
        if (u < ceiling) {
            p = trial;
            v = u;
            r = std::move(*read);
            return true;
        }
        const std::vector<double>& landed = *read;
        // A landing within round-off of the linear model has nothing to bend.
        if (!std::isfinite(u) || !(u > ceiling + noise)) break;
        // A bend the heavy rows' curvature slows, each correction missing by a
        // steady share of the last, is carried on where its series lands below
        // the ceiling: a smoothing that pulls the step far along such a row's
        // surface asks more corrections of it than any fixed count, and the
        // loop's damped steps that follow a bend given up crawl along it.
        if (round + 1 >= kCorrections && !(while_converging && bent_landing_limit(before, last, u) < ceiling)) break;
        before = last;
        last = u;
        for (std::size_t i = 0; i < quoted; ++i) {
            double linear = at.residuals[i];
            for (std::size_t j = 0; j < m; ++j) linear += at.jacobian[i][j] * step[j];
            miss[i] = landed[i] - linear;
        }
        // The step that lands where the linear model put `aim`, given how far
        // the last landing strayed from it.
        const std::vector<double> bend = correction_step(at, miss, terms);
        for (std::size_t j = 0; j < m; ++j) step[j] = aim[j] + bend[j];
    }
    write_parameters(*slots_, p);
    return false;
}

bool JointSolve::shortened_landing(std::span<const double> gradient, std::span<const double> step,
                                   std::vector<double>& p, double& v, std::vector<double>& r, double noise,
                                   const LeastSquaresTerms& terms) {
    // Where the quotes read a direction only faintly, the Gauss-Newton step
    // along it is long and lands beyond the curvature of the rows that read
    // it more loudly; the direction is still one of descent, and a fraction
    // of the step lowers the norm by nearly that fraction of the model's
    // fall, where damping scaled by the faint column would barely shorten it.
    const std::size_t m = p.size();
    std::vector<double> trial(m);
    double t = 1.0;
    for (int halving = 0; halving < kShortenings; ++halving) {
        t *= 0.5;
        // The fall t * |J step|^2 the model promises, against the norm's
        // round-off: below it, no landing can show a gain.
        const double fall = std::sqrt(std::max(t * model_gain(gradient, step), 0.0));
        if (!(fall > kNoiseReach * v + noise)) break;
        for (std::size_t j = 0; j < m; ++j) trial[j] = p[j] + t * step[j];
        if (landed_below(trial, p, v, r, v, terms)) return true;
    }
    write_parameters(*slots_, p);
    return false;
}

bool JointSolve::unseen_by_rows(const System& at, std::span<const double> p, std::span<const double> step,
                                std::span<const double> slack, const LeastSquaresTerms& terms) const {
    // A row's round-off: that of its quote, weighted, and of the figure the
    // parameters give it (each entry of J p carries round-off of its size);
    // and a move within kNoiseReach of the row's residual changes its square
    // by no more than the norm's round-off; and a move within what the row
    // last strayed from its linear model (a residual solved by iteration is
    // noisier than its size tells, and shows it by straying).
    const double unit = maths::kSettledUlps * kEpsilon;
    const std::size_t quoted = std::min(at.jacobian.size(), at.residuals.size());
    const auto holds = [&](std::size_t i, double moved, double size) {
        const double strayed = i < slack.size() ? slack[i] : 0.0;
        return std::fabs(moved) <= unit * size + kNoiseReach * std::fabs(at.residuals[i]) + strayed;
    };
    for (std::size_t i = 0; i < quoted; ++i) {
        const auto& row = at.jacobian[i];
        double moved = 0.0;
        double size = std::fabs(at.residuals[i]);
        for (std::size_t j = 0; j < step.size(); ++j) {
            moved += row[j] * step[j];
            size += std::fabs(row[j] * p[j]);
        }
        if (i < helpers_.size()) {
            const double w = terms.weight(i);
            size += std::fabs(w * helpers_[i]->quote().value());
        }
        if (!holds(i, moved, size)) return false;
    }
    const auto band = at.smooth_band();
    if (band.empty()) return true;
    const std::span<const double> pm = p.first(std::min(p.size(), step.size()));
    const bool finite = maths::all_finite(step) && maths::all_finite(pm);
    for (std::size_t i = 0; i < band.size() && quoted + i < at.residuals.size(); ++i) {
        const double moved = band[i].dot(step, at.smoothing_weight, finite);
        const double size = band[i].abs_dot(pm, at.smoothing_weight, finite, std::fabs(at.residuals[quoted + i]));
        if (!holds(quoted + i, moved, size)) return false;
    }
    return true;
}

std::vector<HelperPlaces> JointSolve::helper_places() const {
    const auto place = [](int index) {
        if (index == kNone) return CurvePlace::absent();
        if (index == kFixed) return CurvePlace::constant();
        return CurvePlace::of_slot(static_cast<std::size_t>(index));
    };
    std::vector<HelperPlaces> places;
    places.reserve(routes_.size());
    for (const Route& route : routes_) places.push_back({place(route.discount), place(route.projection), place(route.peer)});
    return places;
}

const QuoteReads& JointSolve::helper_reads() const {
    if (!helper_reads_) helper_reads_ = quote_reads(*slots_, helpers_, helper_places(), context_);
    return *helper_reads_;
}

const QuoteReads& JointSolve::helper_direct_reads() const {
    // Only a monotone-convex segment reads its neighbours through a knot
    // forward; on every other scheme the two readings are one.
    if (!reads_by_bounds()) return helper_reads();
    if (!helper_direct_reads_) {
        helper_direct_reads_ = quote_reads(*slots_, helpers_, helper_places(), context_, OrdinateReads::Direct);
    }
    return *helper_direct_reads_;
}

bool JointSolve::quotes_fix_every_pillar() const {
    if (!quotes_fix_every_pillar_) {
        quotes_fix_every_pillar_ =
            slots_->size() == 1 && curves::quotes_fix_every_pillar(slots_->front(), helpers_, helper_places(), context_);
    }
    return *quotes_fix_every_pillar_;
}

std::optional<BootstrapError> JointSolve::unfixed_pillar(bool smoothed, bool past_any_smoothing) const {
    if (quotes_fix_every_pillar()) return std::nullopt;
    return unfixed_pillar_refusal(*slots_, helper_direct_reads(), smoothed, past_any_smoothing);
}

std::vector<char> JointSolve::pillars_no_quote_reads() const {
    if (quotes_fix_every_pillar()) return std::vector<char>(slot_offsets(*slots_).total, 0);
    std::vector<char> unread(slot_offsets(*slots_).total, 1);
    for (const std::size_t j : helper_reads().rows.entries) unread[j] = 0;
    return unread;
}

bool JointSolve::quotes_fix_what_they_read() const {
    if (!quotes_fix_read_) {
        const QuoteReads& reads = helper_reads();
        const std::size_t m = slot_offsets(*slots_).total;
        // Each pillar no quote reads is held by a row of its own: the
        // smoothing places it, column by column.
        RowPattern held;
        LevelTies levels = reads.levels;
        const std::vector<char> unread = pillars_no_quote_reads();
        for (std::size_t j = 0; j < m; ++j) {
            if (!unread[j]) continue;
            held.entries.push_back(j);
            held.close_row();
            levels.tie(std::span<const std::size_t>(&j, 1), true);
        }
        quotes_fix_read_ = !first_free_column(reads.rows, m, &held) && !levels.first_free();
    }
    return *quotes_fix_read_;
}

bool JointSolve::reads_by_bounds() const {
    return std::any_of(slots_->begin(), slots_->end(), [](const CurveSlot& s) { return s.curve.has_inner_breaks(); });
}

std::optional<BootstrapError> JointSolve::unresolved_at_point(std::span<const std::vector<double>> rows,
                                                              std::span<const double> residuals, bool smoothed) const {
    // Rows or residuals that cannot be read are the loop's to name.
    const auto finite = [](std::span<const double> values) {
        return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
    };
    if (!finite(residuals) || !std::all_of(rows.begin(), rows.end(), finite)) return std::nullopt;
    const auto offsets = slot_offsets(*slots_);
    const std::size_t m = offsets.total;
    const SmoothingRows smoothing = smoothing_rows(*slots_, offsets.offsets, m, 1.0);
    const auto column = maths::first_unresolved_unknown(
        rows, smoothed ? std::span<const std::vector<double>>(smoothing.rows) : std::span<const std::vector<double>>(), m);
    if (!column) return std::nullopt;
    const bool smoothing_fixes = !smoothed && !maths::first_unresolved_unknown(rows, smoothing.rows, m);
    return BootstrapError::unfixed_pillar(pillar_of(*slots_, *column), smoothed, smoothing_fixes);
}

double JointSolve::residual_noise(const LeastSquaresTerms& terms, std::span<const double> r) const {
    // A helper's residual is the difference of two figures in its quote's
    // units, each carrying round-off of its own size: the norm of the
    // weighted residuals cannot be read more finely than those together,
    // however close to zero it falls.
    double sum = 0.0;
    for (std::size_t i = 0; i < std::min(helpers_.size(), r.size()); ++i) {
        const double w = terms.weight(i);
        const double quoted = w * helpers_[i]->quote().value();
        const double size = std::max(std::fabs(quoted), std::fabs(quoted + r[i]));
        if (std::isfinite(size)) sum += size * size;
    }
    return maths::kSettledUlps * kEpsilon * std::sqrt(sum);
}

// Where run_lm stands on its walk, and what its steps so far have shown.
struct JointSolve::LmWalk : WalkInputs {
    using WalkInputs::WalkInputs;
    std::size_t m = 0;
    std::vector<double> p;
    std::vector<double> r;
    double v = 0.0;
    double stop_norm = 0.0;
    double lambda = 0.0;
    std::vector<PiecewiseDiscountCurve> scratch;
    // How far round-off hides a step: read only by a fit that is not exact.
    double noise = 0.0;
    bool converged = false;
    std::uint64_t k = 0;
    // The last system built and the point it describes.
    std::optional<System> latest;
    std::vector<double> latest_at;
    bool chord = false;
    // Whether `latest` was recorded afresh at p, and whether the last
    // iteration left p where it was.
    bool recorded_here = false;
    bool stalled = false;
    std::optional<std::vector<double>> newton;
    // Whether the loop stopped where its own Gauss-Newton step, read at the
    // very system `latest` describes, moved nothing beyond round-off (a point
    // the settle loop reads as settled by its steps' noise is the check's to
    // read again).
    bool settled_here = false;
    int receding = 0;
    double last_longest = 0.0;
    StepPace pace{0};
    CrawlReach crawl{0};
    // The longest move a Gauss-Newton step of a fit that is not exact may
    // take, the cut steps in a row that landed along the line of the last,
    // and the last step that landed.
    double furthest = kLongestStep;
    int cut_landings = 0;
    std::optional<std::vector<double>> landed_line;
    // Whether this iteration reads the last one's system and Gauss-Newton
    // step again, the norm the Gauss-Newton step landed at, and whether the
    // norm cannot resolve the step tried.
    bool again = false;
    double newton_landed = 0.0;
    bool unseen = false;
    // What run_lm returns, once a stage ends it.
    std::expected<void, BootstrapError> verdict;
};

JointSolve::Turn JointSolve::end_lm(LmWalk& w, BootstrapError refusal) {
    w.verdict = std::unexpected(std::move(refusal));
    return Turn::end;
}

void JointSolve::hand_on(LmWalk& w) {
    // The system is handed to the check only where it describes the very
    // point returned, whether the loop settled there or stopped, so the check
    // carries a stopped point on without recording it again; its rows are
    // handed on only where they were recorded there: the quote Jacobian reads
    // them, and rows a chord of steps before it would move its entries by the
    // condition times that chord.
    last_system_.reset();
    last_settled_ = false;
    last_well_resolved_ = false;
    if (!w.latest || w.latest_at != w.p) return;
    if (w.rows_at_solution && w.latest->recorded_at == w.p) *w.rows_at_solution = std::move(w.latest->unweighted);
    last_system_ = std::move(w.latest);
    last_point_ = w.p;
    last_settled_ = w.converged && w.settled_here;
    last_well_resolved_ = last_settled_ && step_well_resolved_;
}

bool JointSolve::try_lm_step(LmWalk& w, const std::vector<double>& step) {
    // Moves to p + step when that lowers the residual norm, else restores p.
    std::vector<double> trial(w.m);
    for (std::size_t j = 0; j < w.m; ++j) trial[j] = w.p[j] + step[j];
    if (!landed_below(trial, w.p, w.v, w.r, w.v, w.terms)) {
        write_parameters(*slots_, w.p);
        return false;
    }
    w.converged = w.v < w.stop_norm;
    return true;
}

JointSolve::Turn JointSolve::record_lm_system(LmWalk& w) {
    const LeastSquaresTerms& terms = w.terms;
    // A fit that is not exact whose last iteration moved nothing, from a
    // system recorded afresh at p, has that very system and Gauss-Newton
    // step still: recording them again would give them bit for bit, and
    // only the damping is new.
    w.again = terms.inexact && w.stalled && w.recorded_here && w.latest;
    if (!w.again) {
        // After a Gauss-Newton step too short to change the rows beyond
        // the step's own size, the rows are read again at the new
        // residuals rather than recorded again.
        if (w.latest && terms.inexact && w.chord) {
            refresh(*w.latest, w.r, terms);
            w.recorded_here = false;
        } else {
            auto built = weighted_system(w.scratch, terms);
            if (!built) return end_lm(w, std::move(built.error()));
            w.latest = std::move(*built);
            w.recorded_here = true;
        }
    }
    w.chord = false;
    w.stalled = false;
    w.latest_at = w.p;
    return Turn::on;
}

JointSolve::Turn JointSolve::read_newton_step(LmWalk& w) {
    const LeastSquaresTerms& terms = w.terms;
    System& here = *w.latest;
    // A fit that is not exact stops where no parameter can still move:
    // the Gauss-Newton step from the point moves none beyond round-off.
    if (!w.again) w.newton.reset();
    if (terms.inexact && !w.again) {
        // A direction neither the quotes nor the smoothing fix would stay
        // where the start put it: such a fit is refused at its first step,
        // naming the first pillar that direction moves.
        std::optional<std::size_t> unresolved;
        w.newton = gauss_newton_step(here, terms, terms.refuse_unfixed && w.k == 0 ? &unresolved : nullptr);
        if (unresolved) {
            if (auto unfixed = unfixed_pillar(terms.smoothing.value_or(0.0) > 0.0, false)) {
                write_parameters(*slots_, w.p);
                return end_lm(w, std::move(*unfixed));
            }
        }
        if (maths::moves_none_beyond_roundoff(w.p, *w.newton)) {
            auto here_too = settled_on_rows_here(here, *w.newton, w.p, w.scratch, terms);
            if (!here_too) return end_lm(w, std::move(here_too.error()));
            w.converged = true;
            w.settled_here = *here_too;
            return Turn::stop;
        }
        // A Gauss-Newton step that would carry some discount factor past
        // double's range: the loop stops here, and the check carries the
        // point on, or refuses it, without the loop's crawl toward it.
        // So does one that keeps growing as the loop, cut to kLongestStep,
        // follows it: its optimum recedes as it is approached.
        const double longest = longest_move(*w.newton);
        w.receding = longest > kLongestStep && longest > w.last_longest ? w.receding + 1 : 0;
        w.last_longest = longest;
        w.pace.record(longest);
        const bool short_reach = terms.stop_unpaced && w.crawl.falls_short(w.k, w.p, longest);
        if (terms.stop_unpaced && (w.pace.stalled_from_start() || w.pace.stalled_lately() || short_reach)) {
            write_parameters(*slots_, w.p);
            hand_on(w);
            return end_lm(w, BootstrapError::not_converged(moved_most(*slots_, *w.newton)));
        }
        // A walk whose step has grown across the first window of its budget
        // crawls toward no point its steps sum to: the loop stops there and
        // hands the point to the check, which reads the crawl again in a few
        // steps of its own, rather than crawling on to the budget's end.
        if (w.pace.growing_from_start()) {
            write_parameters(*slots_, w.p);
            last_crawled_ = true;
            return Turn::stop;
        }
        if (w.k > 0) {
            std::vector<double> far(w.m);
            for (std::size_t j = 0; j < w.m; ++j) far[j] = w.p[j] + (*w.newton)[j];
            if (!placeable(far) || w.receding > kRecedingSteps) {
                write_parameters(*slots_, w.p);
                last_receding_ = w.receding > kRecedingSteps;
                hand_on(w);
                return end_lm(w, BootstrapError::not_converged(moved_most(*slots_, *w.newton)));
            }
        }
    }
    ++w.k;
    return Turn::on;
}

JointSolve::Turn JointSolve::take_triangular_step(LmWalk& w) {
    const System& here = *w.latest;
    const std::size_t m = w.m;
    // A square triangular system (a staged bootstrap being polished) takes
    // the Newton step by substitution; LM damping only when it fails to help.
    if (!w.terms.weights && !w.terms.smoothing && here.residuals.size() == m) {
        if (auto order = triangular_order(here.jacobian, m)) {
            std::vector<double> minus_r(m);
            for (std::size_t i = 0; i < m; ++i) minus_r[i] = -here.residuals[i];
            if (try_lm_step(w, solve_triangular(here.jacobian, *order, minus_r))) {
                if (w.converged || w.k == w.settings.max_iterations) return Turn::stop;
                return Turn::next;
            }
        }
    }
    return Turn::on;
}

JointSolve::Turn JointSolve::land_newton_step(LmWalk& w) {
    // The Gauss-Newton step goes first: from a warm start, and near the
    // optimum, it is the iteration itself, which no damping slows; the
    // damped step only where it fails to lower the norm.
    // At the point where it failed, it fails again.
    w.newton_landed = std::numeric_limits<double>::infinity();
    const bool landed = w.newton && !w.again &&
                        corrected_landing(*w.latest, within_reach(*w.newton, w.furthest), w.p, w.v, w.r, w.v,
                                          w.noise, w.terms, &w.newton_landed, true);
    if (w.terms.inexact) stretch_reach(w, landed);
    if (landed) {
        w.chord = maths::moves_none_beyond_roundoff(w.latest_at, *w.newton, kChordUlps);
        w.converged = w.v < w.stop_norm;
        if (w.converged) return Turn::stop;
        w.lambda *= w.settings.lambda_down;
        if (w.k >= w.settings.max_iterations) return Turn::stop;
        return Turn::next;
    }
    return Turn::on;
}

void JointSolve::stretch_reach(LmWalk& w, bool landed) {
    // A point many decades of discount factor from its optimum is walked back
    // a unit a step, each landing whole along the line of the last: after
    // kRecedingSteps such landings the reach doubles with each further one,
    // as the check's walk does, so the way back takes the logarithm of its
    // length in steps. Any other turn starts the count afresh.
    const bool cut = landed && longest_move(*w.newton) > w.furthest && w.landed_line &&
                     follows_line(*w.landed_line, *w.newton);
    if (!cut) {
        w.cut_landings = 0;
        w.furthest = kLongestStep;
    } else if (++w.cut_landings > kRecedingSteps) {
        w.furthest *= 2.0;
    }
    if (landed) {
        w.landed_line = *w.newton;
    } else {
        w.landed_line.reset();
    }
}

JointSolve::Turn JointSolve::land_shortened_newton(LmWalk& w) {
    // A smoothed fit is where a direction the quotes read faintly is
    // still asked to move: the smoothing holds it, so its Gauss-Newton
    // step is a descent direction worth shortening.
    if (w.newton && !w.again && w.terms.inexact && w.terms.smoothing.value_or(0.0) > 0.0 &&
        shortened_landing(w.latest->gradient, within_reach(*w.newton), w.p, w.v, w.r, w.noise, w.terms)) {
        w.lambda *= w.settings.lambda_down;
        if (w.k >= w.settings.max_iterations) return Turn::stop;
        return Turn::next;
    }
    return Turn::on;
}

JointSolve::Turn JointSolve::take_damped_step(LmWalk& w) {
    const std::vector<double>& g = w.latest->gradient;
    // A Gauss-Newton step whose whole reach the norm cannot resolve was
    // refused by round-off, not by the model: no damped step can do
    // better, and the settle loop reads it row by row. So was one whose
    // landing rose above the norm by no more than the residuals' own
    // round-off once the damping has fallen below kLeastDamping: a
    // damped step there is that same step to a part in 1e12 and lands
    // alike, however many tenfold rises of the damping (on a long grid,
    // each a dense solve) it takes to shape it.
    const bool newton_unseen =
        w.newton && (std::sqrt(std::max(model_gain(g, *w.newton), 0.0)) <= kNoiseReach * w.v + w.noise ||
                     (w.lambda < kLeastDamping && w.newton_landed <= w.v + w.noise));
    // The normal matrix only where a step reads it: a square triangular
    // system being polished takes its step by substitution alone.
    const auto normal = [&] {
        if (w.latest->smooth_band().empty()) return normal_matrix(w.latest->jacobian, w.m);
        return normal_matrix(w.latest->with_smoothing_rows(), w.m);
    };
    const auto delta = newton_unseen    ? std::nullopt
                       : w.terms.inexact ? std::optional(damped_gauss_newton_step(*w.latest, w.lambda, w.terms))
                                         : damped_step(normal(), g, w.lambda);
    w.unseen = newton_unseen;
    if (delta && try_lm_step(w, *delta)) {
        if (w.converged) return Turn::stop;
        w.lambda *= w.settings.lambda_down;
    } else {
        w.stalled = true;
        w.lambda *= w.settings.lambda_up;
        // A step whose whole reach the norm cannot resolve is refused by
        // round-off, not by the model: a damping raised for it would only
        // hold the parameters the light rows read.
        w.unseen =
            w.unseen || (delta && std::sqrt(std::max(model_gain(g, *delta), 0.0)) <= kNoiseReach * w.v + w.noise);
    }
    return Turn::on;
}

JointSolve::Turn JointSolve::settle_where_unseen(LmWalk& w) {
    const LmSettings& settings = w.settings;
    if (w.terms.inexact && (w.unseen || w.lambda > kDampingCap)) {
        auto settled =
            settle_at_optimum(*w.latest, *w.newton, w.p, w.v, w.r, w.noise, w.scratch, settings, w.terms, w.k);
        if (!settled) return end_lm(w, std::move(settled.error()));
        // `here` is now the system where the settle loop last landed.
        w.latest_at = w.p;
        if (*settled) {
            w.converged = true;
            w.settled_here = settled_strictly_;
            return Turn::stop;
        }
        // A drifting settle is handed to the check where it stands.
        if (settle_drifted_) return Turn::stop;
        w.latest.reset();
        w.stalled = false;
        w.lambda = std::min(w.lambda, settings.lambda0);
    } else if (w.lambda > kDampingCap) {
        return Turn::stop;
    }
    if (w.k >= settings.max_iterations) return Turn::stop;
    return Turn::next;
}

std::expected<void, BootstrapError> JointSolve::lm_outcome(LmWalk& w) {
    const std::size_t n = helpers_.size();
    const std::vector<double>& p = w.p;
    const std::vector<double>& r = w.r;
    // An exact fit that fails with a direction no quote fixes is named by
    // the first pillar that direction moves.
    if (!(w.converged || w.v < w.stop_norm) && !w.terms.inexact && w.latest) {
        if (auto unfixed = unresolved_at_point(w.latest->unweighted, w.latest->residuals)) {
            write_parameters(*slots_, p);
            return std::unexpected(std::move(*unfixed));
        }
    }
    hand_on(w);
    write_parameters(*slots_, p);
    if (w.converged || w.v < w.stop_norm) return {};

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
    // A fit that is not exact and ends with every residual read but its
    // Gauss-Newton step still moving is held up by the pillar that step moves
    // most (each move against its own value): that pillar is named.
    const bool all_read = std::none_of(r.begin(), r.end(), [](double x) { return std::isnan(x); });
    if (w.terms.inexact && w.newton && all_read) {
        std::optional<std::size_t> moving;
        double most = 0.0;
        for (std::size_t j = 0; j < std::min(p.size(), w.newton->size()); ++j) {
            const double move = std::fabs((*w.newton)[j]) / std::fmax(std::fabs(p[j]), 1.0);
            if (std::isfinite(move) && move > most) {
                most = move;
                moving = j;
            }
        }
        if (const auto pillar = moving ? parameter_pillar(*slots_, *moving) : std::nullopt) {
            return std::unexpected(BootstrapError::not_converged(*pillar));
        }
    }
    // Named by a pillar of the curve: the first at or after the helper's own
    // end (on a custom grid that end may fall between pillars), else the last.
    const Date end = helpers_[worst]->pillar_date();
    std::optional<Date> named;
    std::optional<Date> last;
    for (const CurveSlot& slot : *slots_) {
        for (std::size_t q = 0; q < slot.curve.pillar_count(); ++q) {
            const Date date = slot.curve.dates()[slot.curve.pillar_node(q)];
            if (!last || *last < date) last = date;
            if (!(date < end) && (!named || date < *named)) named = date;
        }
    }
    return std::unexpected(BootstrapError::not_converged(named ? *named : last ? *last : end));
}

std::expected<void, BootstrapError> JointSolve::run_lm(const LmSettings& settings, const LeastSquaresTerms& terms,
                                                       std::vector<std::vector<double>>* rows_at_solution) {
    LmWalk w(settings, terms, rows_at_solution);
    w.m = slot_offsets(*slots_).total;
    if (rows_at_solution) rows_at_solution->clear();
    w.p = read_parameters(*slots_);
    w.r = augmented_residuals(terms);
    w.v = norm2(w.r);
    last_receding_ = false;
    last_crawled_ = false;
    // The residual norm stops an exact fit; one that is not exact stops only
    // at its optimum, which a small norm does not show: a light helper or a
    // small smoothing may still pull a parameter far beyond round-off there.
    w.stop_norm = terms.inexact ? 0.0 : settings.tolerance;
    if (w.v < w.stop_norm) return {};

    w.lambda = settings.lambda0;
    w.pace = StepPace(settings.max_iterations);
    w.crawl = CrawlReach(settings.max_iterations);
    w.scratch = scratch_copies();
    // Only a fit that is not exact reads how far round-off hides a step.
    w.noise = terms.inexact ? residual_noise(terms, w.r) : 0.0;
    // One iteration: each stage goes on to the next, takes the next
    // iteration, stops the loop, or ends the solve with its verdict.
    static constexpr std::array kStages = {
        &JointSolve::record_lm_system, &JointSolve::read_newton_step,      &JointSolve::take_triangular_step,
        &JointSolve::land_newton_step, &JointSolve::land_shortened_newton, &JointSolve::take_damped_step,
        &JointSolve::settle_where_unseen,
    };
    while (settings.max_iterations > 0) {
        Turn turn = Turn::on;
        for (const auto stage : kStages) {
            turn = (this->*stage)(w);
            if (turn != Turn::on) break;
        }
        if (turn == Turn::end) return std::move(w.verdict);
        if (turn == Turn::stop) break;
    }
    return lm_outcome(w);
}

std::expected<bool, BootstrapError> JointSolve::settle_at_optimum(System& here, std::vector<double> newton,
                                                                  std::vector<double>& p,
                                                                  double& v, std::vector<double>& r, double noise,
                                                                  std::vector<PiecewiseDiscountCurve>& scratch,
                                                                  const LmSettings& settings,
                                                                  const LeastSquaresTerms& terms, std::uint64_t& k) {
    // Close to a weighted optimum whose residuals are not zero, the fall a
    // step brings drops below the round-off of the residual norm long before
    // a parameter that only a light helper reads has reached its optimum, and
    // a step judged by that norm is refused. The Gauss-Newton step, whose
    // gradient is taken by adjoints that round-off does not hide, is repeated
    // instead until it moves no parameter beyond round-off, or moves some
    // only by the noise of residuals computed less exactly than that (a
    // price turned into a yield by iteration). Each landing may sit a hair
    // above the norm it left, never beyond the step's whole reach: a landing
    // worse than that means the linear model was wrong. `here` follows the
    // landings: it ends as the system at the last point reached.
    //
    // Where the residuals' own curvature is not small against the rows'
    // squares, Gauss-Newton converges only linearly: each step repeats the
    // last along the slowest direction, shrunk by a steady ratio that need
    // not reach a half, and reaches round-off of the norm while the optimum
    // is still the whole series of its steps away; where that curvature
    // exceeds the squares, each step overshoots by more than the last, the
    // ratio falls below -1, and the steps swing out about the optimum while
    // every landing sits within their reach. Such a crawl is not the noise a
    // step that stops halving otherwise is: once two ratios in a row agree,
    // the series is summed into one step (to the point the steps swing about,
    // where they grow), and a fresh Gauss-Newton step from where it lands
    // takes up whatever it missed.
    const std::size_t m = p.size();
    std::vector<double> step = std::move(newton);
    std::vector<double> trial(m);
    std::vector<double> slack(r.size(), 0.0);
    settled_strictly_ = false;
    settle_drifted_ = false;
    FlatDrift drift(v);
    int wandering = 0;
    // The plain Gauss-Newton step where `step` is a crawl's sum, and the
    // ratio of the last two plain steps where they crawled, or swung out.
    std::optional<std::vector<double>> unsummed;
    std::optional<double> crawled;
    std::optional<double> swung;
    while (k < settings.max_iterations) {
        ++k;
        // |J step|: how far the linear model moves the residuals.
        const double reach = std::sqrt(std::max(model_gain(here.gradient, step), 0.0));
        for (std::size_t j = 0; j < m; ++j) trial[j] = p[j] + step[j];
        write_parameters(*slots_, trial);
        std::vector<double> landed = augmented_residuals(terms);
        // How far each row lands from where its linear model puts it.
        const std::size_t rows_read = std::min(landed.size(), r.size());
        const std::size_t quoted = std::min(rows_read, here.jacobian.size());
        for (std::size_t i = 0; i < quoted; ++i) {
            double moved = 0.0;
            for (std::size_t j = 0; j < m; ++j) moved += here.jacobian[i][j] * step[j];
            slack[i] = std::fabs(landed[i] - (r[i] + moved));
        }
        const auto band = here.smooth_band();
        const bool finite = !band.empty() && maths::all_finite(std::span<const double>(step).first(m));
        for (std::size_t i = 0; i < band.size() && quoted + i < rows_read; ++i) {
            const double moved = band[i].dot(std::span<const double>(step).first(m), here.smoothing_weight, finite);
            slack[quoted + i] = std::fabs(landed[quoted + i] - (r[quoted + i] + moved));
        }
        const double u = norm2(landed);
        // The residuals' own round-off (a par rate summed over a schedule, a
        // yield solved by iteration) may lift the landing by up to `noise`.
        const double ceiling = v * (1.0 + kGainUlps * kEpsilon) + reach + noise;
        if (u <= ceiling) {
            p = trial;
            v = u;
            r = std::move(landed);
        } else if (!corrected_landing(here, step, p, v, r, ceiling, noise, terms)) {
            // A crawl's sum that lands beyond its reach was read wrongly: the
            // plain step is taken from where it started.
            if (unsummed) {
                step = *std::move(unsummed);
                unsummed.reset();
                continue;
            }
            // A step whose reach the norm cannot resolve and that moves no
            // parameter beyond the round-off a Householder solve carries is
            // that round-off: its landing reads the residuals' own noise,
            // which may sit above the estimate, and the point is settled.
            return reach <= kNoiseReach * v + noise && maths::moves_none_beyond_roundoff(p, step, kSolveNoiseUlps);
        }
        if (maths::moves_none_beyond_roundoff(p, step, kChordUlps)) {
            refresh(here, r, terms);
        } else {
            auto there = weighted_system(scratch, terms);
            if (!there) return std::unexpected(std::move(there.error()));
            here = std::move(*there);
        }
        std::vector<double> next = gauss_newton_step(here, terms);
        if (maths::moves_none_beyond_roundoff(p, next)) {
            auto here_too = settled_on_rows_here(here, next, p, scratch, terms);
            if (!here_too) return std::unexpected(std::move(here_too.error()));
            settled_strictly_ = *here_too;
            return true;
        }
        if (drift.drifting(v, kGainUlps * kEpsilon * v + noise, longest_move(next))) {
            settle_drifted_ = true;
            return false;
        }
        // A crawl read from two plain steps, each beyond the solve's noise.
        // A swing is summed only once steady, and is otherwise read as any
        // other step: it is not awaited, and leaves a crawl's ratio unread.
        const auto ratio = unsummed ? std::nullopt : maths::crawl_ratio(step, next);
        const bool moving = ratio && !maths::moves_none_beyond_roundoff(p, next, kSolveNoiseUlps);
        const bool swinging = moving && *ratio < -1.0;
        const bool crawling = moving && !swinging;
        const std::optional<double> before = swinging ? swung : crawled;
        if (moving && before && maths::steady_crawl(*before, *ratio)) {
            step = maths::crawl_sum(step, next, *ratio);
            unsummed = std::move(next);
            crawled.reset();
            swung.reset();
            continue;
        }
        // A crawl seen for the first time is given the next step to show its
        // ratio steady; steps that fail to are read as any others.
        const bool awaited = crawling && !crawled;
        crawled = crawling ? ratio : std::nullopt;
        swung = swinging ? ratio : std::nullopt;
        unsummed.reset();
        // A step that no longer halves is noise only where no row can see it
        // either, each judged by its own round-off: a light row sees a step
        // the heavy rows' noise would hide, and a wrong model moves some row.
        // A step of a Householder solve carries round-off of the condition
        // times the residuals: a step that no longer halves and moves no
        // parameter beyond kSolveNoiseUlps of round-off is that, too.
        if (!awaited && maths::moves_only_by_noise(p, step, next) &&
            (maths::moves_none_beyond_roundoff(p, next, kSolveNoiseUlps) || unseen_by_rows(here, p, next, slack, terms))) {
            return true;
        }
        // Steps that keep wandering, none halving the last and none whose
        // whole reach the residual norm can resolve, are the round-off of
        // the rows themselves carried through a solve that leaves a direction
        // to weights many decades apart: the objective is flat there to
        // double precision, and the wandering is where it is read as settled.
        const double next_reach = std::sqrt(std::max(model_gain(here.gradient, next), 0.0));
        wandering = maths::moves_only_by_noise(p, step, next) && next_reach <= kNoiseReach * v + noise ? wandering + 1 : 0;
        if (wandering >= kWanderingSteps) return true;
        step = std::move(next);
    }
    return false;
}

std::expected<bool, BootstrapError> JointSolve::settled_on_rows_here(System& at, std::vector<double>& step,
                                                                   std::span<const double> p,
                                                                   std::vector<PiecewiseDiscountCurve>& scratch,
                                                                   const LeastSquaresTerms& terms) const {
    // Rows read a chord of steps back settle where their own gradient
    // vanishes: where their drift shows beside the residuals, that is not
    // the optimum, and the step is read again from rows recorded here.
    if (rows_hold_at(at, p, terms)) return true;
    auto built = weighted_system(scratch, terms);
    if (!built) return std::unexpected(std::move(built.error()));
    at = std::move(*built);
    step = gauss_newton_step(at, terms);
    return maths::moves_none_beyond_roundoff(p, step);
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
                                                                         Interpolation interpolation,
                                                                         const YieldCurve* base) {
    std::vector<std::pair<Date, double>> nodes;
    nodes.reserve(grid.size());
    // A grid date on or before the reference date is refused with the
    // curve below, not read off the base.
    const auto less_base = [&](Date d) {
        return base && reference_date < d ? base->log_discount(d).value() : 0.0;
    };
    if (warm_start) {
        for (Date d : grid) nodes.emplace_back(d, std::exp(warm_start->log_df(d).value() - less_base(d)));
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
        for (Date d : grid) {
            nodes.emplace_back(d, std::exp(-zbar * static_cast<double>(d - reference_date) / 365.0 - less_base(d)));
        }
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

namespace {

// The lowest smoothing at which the loop reads a smoothing's pull beside the
// quotes' round-off, relative to the weighted rows' own scale (1).
constexpr double kLimitFloor = 1e-14;
// The highest smoothing the limit is sought at.
constexpr double kLimitCeiling = 1e-6;
// How far two fits a hundredfold apart in smoothing may move a log discount
// factor for the lower to be the limit.
constexpr double kLimitMove = 1e-12;

// The weights and the smoothing of a fit that is not exact, each divided by
// the power of two at or below the largest weight: the quotes' rows then stand
// at the scale of their own units, the heaviest between one and two. Where a
// weight's share falls below double's normal range (it would keep fewer
// digits than the rows it weighs, or none) the balance between the weights
// cannot be held and the fit is refused, naming that weight. A
// positive smoothing whose share underflows is as small beside the weights as
// double can tell: it is held at the smallest positive number, where it still
// fixes what only it fixes. A share that overflows is returned as infinite.
std::expected<std::pair<std::vector<double>, std::optional<double>>, BootstrapError> weight_shares(
    std::span<const double> weights, std::optional<double> smoothing) {
    const double largest = weights.empty() ? 1.0 : *std::max_element(weights.begin(), weights.end());
    const int exponent = std::ilogb(largest);
    std::vector<double> shares(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        shares[i] = std::ldexp(weights[i], -exponent);
        if (!(shares[i] >= std::numeric_limits<double>::min())) {
            return std::unexpected(BootstrapError::unscalable_objective(fmt::format(
                "the helper weight {} beside the largest weight {} has a share of the objective below double's "
                "normal range",
                exponent_notation(weights[i]), exponent_notation(largest))));
        }
    }
    if (!smoothing) return std::pair{std::move(shares), smoothing};
    double share = std::ldexp(*smoothing, -exponent);
    if (*smoothing > 0.0 && !(share > 0.0)) share = std::numeric_limits<double>::denorm_min();
    return std::pair{std::move(shares), std::optional<double>(share)};
}

// The first pillar whose discount factor overflows or underflows, if any.
std::optional<Date> unreadable_pillar(std::span<const CurveSlot> slots) {
    for (const CurveSlot& slot : slots) {
        for (std::size_t k = 0; k < slot.curve.pillar_count(); ++k) {
            const double df = std::exp(slot.curve.pillar_log_df(k).value());
            if (!std::isfinite(df) || !(df >= std::numeric_limits<double>::min())) {
                return slot.curve.dates()[slot.curve.pillar_node(k)];
            }
        }
    }
    return std::nullopt;
}

// Whether the quotes' rows at a point leave unread some direction the
// smoothing rows leave free: per slot of three pillars or more, its zero
// rates moved along a line by index (the two directions its second
// differences do not read), per smaller slot each of its pillars. Rows and
// smoothing together leave a direction free only where the rows leave one of
// these, so this reads in a few columns what the whole stack would.
bool smoothing_line_unread(std::span<const CurveSlot> slots, std::span<const std::vector<double>> rows) {
    struct Direction {
        std::size_t first = 0;
        std::vector<double> along;
    };
    std::vector<Direction> directions;
    std::size_t offset = 0;
    for (const CurveSlot& slot : slots) {
        const PiecewiseDiscountCurve& curve = slot.curve;
        const std::size_t count = curve.pillar_count();
        const auto tau = [&](std::size_t j) { return curve.taus()[curve.pillar_node(j)]; };
        if (count >= 3) {
            Direction level{offset, std::vector<double>(count)};
            Direction slope{offset, std::vector<double>(count)};
            for (std::size_t j = 0; j < count; ++j) {
                level.along[j] = -tau(j);
                slope.along[j] = -tau(j) * static_cast<double>(j) / static_cast<double>(count - 1);
            }
            directions.push_back(std::move(level));
            directions.push_back(std::move(slope));
        } else {
            for (std::size_t j = 0; j < count; ++j) directions.push_back({offset + j, {1.0}});
        }
        offset += count;
    }
    std::vector<std::vector<double>> read(rows.size(), std::vector<double>(directions.size(), 0.0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t d = 0; d < directions.size(); ++d) {
            const Direction& direction = directions[d];
            double sum = 0.0;
            for (std::size_t j = 0; j < direction.along.size(); ++j) sum += rows[i][direction.first + j] * direction.along[j];
            read[i][d] = sum;
        }
    }
    return maths::first_unresolved_unknown(read, {}, directions.size()).has_value();
}

// The largest move of a log discount factor between two fits of one system.
double largest_move(const std::vector<CurveSlot>& a, const std::vector<CurveSlot>& b) {
    const std::vector<double> x = read_parameters(a);
    const std::vector<double> y = read_parameters(b);
    double moved = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) moved = std::fmax(moved, std::fabs(x[j] - y[j]));
    return moved;
}

// The fit at the smoothing given, reached from a raised one where the loop
// cannot start there: the fit at the lowest smoothing from
// max(100 times the one given, kLimitFloor) up to kLimitCeiling, a
// hundredfold at a time, that fits from `start`; then the smoothing lowered a
// hundredfold at a time down to the one given, each fit starting from the one
// before it, so the loop always starts within the move a hundredfold makes.
// Where two fits a hundredfold apart move no log discount factor beyond
// kLimitMove, the lower is the limit as the smoothing shrinks (the fit moves
// with the smoothing's square) and is the fit at every smoothing below it;
// where a lowered fit fails, the last fit is taken only where it is that
// limit. None otherwise.
std::optional<std::vector<CurveSlot>> smoothing_limit(const std::vector<CurveSlot>& start,
                                                      std::span<const SharedHelper> helpers,
                                                      const SolveContext& context,
                                                      const std::set<std::string, std::less<>>& self_discounting,
                                                      const LmSettings& settings, const LeastSquaresTerms& terms) {
    if (!terms.smoothing || !(*terms.smoothing > 0.0) || !(*terms.smoothing < kLimitCeiling / 100.0)) return std::nullopt;
    const double given = *terms.smoothing;
    const auto fit_at = [&](const std::vector<CurveSlot>& from, double smoothing) -> std::optional<std::vector<CurveSlot>> {
        std::vector<CurveSlot> slots = from;
        LeastSquaresTerms raised = terms;
        raised.smoothing = smoothing;
        raised.refuse_unfixed = false;
        raised.stop_unpaced = true;
        JointSolve solve(slots, nullptr, helpers, context, self_discounting);
        if (!solve.run_lm(settings, raised) || unreadable_pillar(slots)) return std::nullopt;
        return slots;
    };
    double smoothing = std::fmax(given * 100.0, kLimitFloor);
    std::optional<std::vector<CurveSlot>> fit;
    for (; smoothing <= kLimitCeiling && !fit; smoothing *= 100.0) fit = fit_at(start, smoothing);
    if (!fit) return std::nullopt;
    smoothing /= 100.0;
    // The fit a hundredfold above `fit`, once there is one.
    std::optional<std::vector<CurveSlot>> above;
    while (smoothing > given) {
        const double lower = std::fmax(smoothing / 100.0, given);
        auto next = fit_at(*fit, lower);
        if (!next) {
            if (!above && smoothing * 100.0 <= kLimitCeiling) above = fit_at(*fit, smoothing * 100.0);
            if (above && largest_move(*above, *fit) <= kLimitMove) return fit;
            return std::nullopt;
        }
        if (lower == smoothing / 100.0 && largest_move(*fit, *next) <= kLimitMove) return next;
        above = std::move(fit);
        fit = std::move(next);
        smoothing = lower;
    }
    return fit;
}

// The largest smoothing, relative to the largest weight, that a fit is solved
// at: some ten times the largest that every list must fit at. Far above it
// the smoothing's residuals carry round-off (its weight times that of the
// pillars' zero rates) beyond the quotes' own, so no fall of the quotes'
// residuals could be read, while the fit stands on the straight line of zero
// rates the smoothing leaves, where the quotes place it: the fit there moves
// from its limit as the square of the smoothing's reciprocal.
const double kHeldSmoothing = std::ldexp(1.0, 30);
// The smoothing, below kHeldSmoothing, whose fit shows how far the fit at
// kHeldSmoothing still lies from that limit: a 16384th of the move between
// them.
const double kHeldBelow = std::ldexp(1.0, 23);
// The move between those two fits within which the fit at kHeldSmoothing is
// the limit, to a part in 1e12 of a log discount factor.
constexpr double kHeldMove = 1e-8;

std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> least_squares_fit(
    const CalibrationSystem& system, const LmSettings& settings, bool jacobian, std::optional<double> held);

}  // namespace

std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> calibrate_ls(
    const CalibrationSystem& system, const LmSettings& settings, bool jacobian) {
    return least_squares_fit(system, settings, jacobian, std::nullopt);
}

namespace {

// The fit of calibrate_ls; with `held`, its smoothing read at that share of
// the largest weight in place of its own.
std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> least_squares_fit(
    const CalibrationSystem& system, const LmSettings& settings, bool jacobian, std::optional<double> held) {
    if (auto pillars = check_custom_pillars(system); !pillars) return std::unexpected(pillars.error());
    const auto& groups = system.forward_groups();
    if (system.discount_helpers().empty()) {
        if (groups.empty()) return std::unexpected(BootstrapError::no_helpers());
        if (groups.size() >= 2) return std::unexpected(BootstrapError::no_discount_helpers());
    }
    if (auto valid = system.validate_peers(); !valid) return std::unexpected(valid.error());
    // Every helper reads base x layer from the reference date on.
    if (system.base && system.reference_date() < system.base->earliest_readable_date()) {
        return std::unexpected(
            BootstrapError::unreadable_base(system.base->earliest_readable_date(), system.reference_date()));
    }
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

    // One curve over a base is a layer that starts where the quotes' own
    // curve puts it over that base, as a curve alone starts where they put
    // it: so a flat base starts, and ends, where no base does.
    const bool one_slot = groups.size() + (system.discount_helpers().empty() ? 0 : 1) == 1;
    const bool layered = system.base && one_slot;
    std::optional<CalibratedCurves> warm;
    if ((!system.base || layered) && !system.has_co_solved_reads()) {
        if (!system.base) {
            if (auto staged = calibrate_staged(system, true)) warm = std::move(*staged);
        } else {
            CalibrationSystem alone = system;
            alone.base = nullptr;
            if (auto staged = calibrate_staged(alone, true)) warm = std::move(*staged);
        }
    }

    const Date reference = system.reference_date();
    std::vector<CurveSlot> slots;
    std::vector<SharedHelper> helpers;
    std::vector<double> weights;
    std::vector<Date> solved_at;
    const auto add_slot = [&](std::span<const SharedHelper> group, std::span<const double> group_weights,
                              CurveRole role, std::string label) -> std::expected<void, BootstrapError> {
        const std::vector<Date> grid = system.grid_for(group);
        auto seed = system.base && !layered
                        ? seed_flat_layer(reference, grid, system.interpolation())
                        : seed_curve_on_grid(reference, grid, group, warm_slot(warm, role), system.interpolation(),
                                             system.base.get());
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
    const SolveContext context = SolveContext::of(system);
    // One solve reads what the helpers read, for the refusal below and for
    // the check of the point it returns.
    JointSolve solve(slots, nullptr, helpers, context, system.self_discounting());
    {
        // A pillar no quote reads and the smoothing does not hold is free at
        // any quotes: such a list is refused naming it, whatever route would
        // solve it. Fewer quotes than pillars without a smoothing: a
        // smoothing is the advice, unless some pillar would stay free under
        // one too, which is then named instead.
        if (n < m && !system.smoothing) {
            if (auto unfixed = solve.unfixed_even_if_smoothed()) return std::unexpected(std::move(*unfixed));
            return std::unexpected(BootstrapError::under_determined(n, m));
        }
        if (auto unfixed = solve.unfixed_pillar(system.smoothing.value_or(0.0) > 0.0, false)) {
            return std::unexpected(std::move(*unfixed));
        }
    }

    // A weight sets its helper's share of the objective and nothing else, so
    // the solve reads the weights at one scale whatever the caller's: an
    // exactly determined list is its quotes whatever its weights (each
    // residual held in its own quote units, as the bootstrap holds it), and
    // any other list is solved with its weights and its smoothing divided by
    // the power of two at or below the largest weight, which leaves its
    // optimum where it was while no common scale can pass a stop at the start
    // point or push one below round-off. The division is exact, so weights
    // and smoothing scaled together by a power of two give the same fit and
    // Jacobian bit for bit, whatever their scale. A zero smoothing weight adds
    // nothing to the objective.
    const bool smoothed = system.smoothing.value_or(0.0) > 0.0;
    const bool exact = n == m && !smoothed;
    std::vector<double> shares(weights.size(), 1.0);
    LeastSquaresTerms terms;
    if (exact) {
        terms.smoothing = system.smoothing;
    } else {
        auto scaled = weight_shares(weights, system.smoothing);
        if (!scaled) return std::unexpected(std::move(scaled.error()));
        shares = std::move(scaled->first);
        terms.smoothing = held ? held : scaled->second;
    }
    // A smoothing so large beside the weights that its fit is its limit, the
    // quotes' fit on the straight line the smoothing leaves, is solved at
    // kHeldSmoothing, where its residuals' round-off stays below the quotes',
    // once a fit below that shows the limit reached.
    if (terms.smoothing && !(*terms.smoothing <= kHeldSmoothing)) {
        auto below = least_squares_fit(system, settings, false, kHeldBelow);
        auto limit = least_squares_fit(system, settings, jacobian, kHeldSmoothing);
        if (!limit || (below && largest_move(below->first.slots, limit->first.slots) <= kHeldMove)) return limit;
        const double largest = *std::max_element(weights.begin(), weights.end());
        return std::unexpected(BootstrapError::unscalable_objective(fmt::format(
            "the smoothing {} beside the largest helper weight {} puts the curve on the straight line of zero rates "
            "it leaves, where double cannot read the quotes' fit beside its round-off, and the fits at smaller "
            "smoothings do not yet show that line",
            exponent_notation(*system.smoothing), exponent_notation(largest))));
    }
    terms.weights = std::span<const double>(shares);
    terms.inexact = !exact;
    terms.refuse_unfixed = !exact;

    const std::vector<CurveSlot> start = slots;
    std::vector<std::vector<double>> rows;
    auto solved = solve.run_lm(settings, terms, &rows);
    // A fit whose discount factors leave double precision is no fit: the
    // direction that carried them there is one no quote reads.
    if (solved) {
        if (const auto beyond = unreadable_pillar(slots)) solved = std::unexpected(BootstrapError::not_converged(*beyond));
    }
    // Whatever route reached it, a point of a fit that is not exact is
    // returned only at its objective's optimum; a point the loop could not
    // settle is carried on from where it stopped.
    if (solved && terms.inexact) solved = solve.confirm_optimum(settings, terms, &rows);
    if (!solved && solved.error().kind == BootstrapError::Kind::NotConverged && terms.inexact) {
        // `rows`, where the loop left any, were recorded at the very point it
        // stopped at, which the check reads.
        auto carried = solve.confirm_optimum(settings, terms, &rows);
        if (!carried && !solve.refused_a_runaway()) {
            // A smoothing too small for the loop to tell its pull from the
            // quotes' round-off, from a start far from its optimum, is reached
            // from a raised one lowered step by step, or its limit as it
            // shrinks is taken where the fits show it. A point refused as a
            // runaway is not: at that smoothing its optimum lies beyond what
            // double holds from any start, and its refusal costs no more than
            // a fit.
            if (auto limit = smoothing_limit(start, helpers, context, system.self_discounting(), settings, terms)) {
                slots = std::move(*limit);
                carried = solve.confirm_optimum(settings, terms, &rows);
            }
        }
        solved = std::move(carried);
    }
    if (!solved) return std::unexpected(std::move(solved.error()));
    if (const auto beyond = unreadable_pillar(slots)) {
        return std::unexpected(terms.inexact ? BootstrapError::unplaced_optimum(*beyond)
                                             : BootstrapError::not_converged(*beyond));
    }
    // A monotone-convex point where the bound holds some quote still against
    // a pillar it reads at other values may leave a direction to nothing
    // there: no Gauss-Newton step reads an optimum along it, and the point is
    // refused naming its pillar.
    const bool bounded = terms.inexact && n > 0 && solve.reads_by_bounds();
    if ((jacobian || bounded) && rows.empty() && n > 0) {
        // The loop did not record at the point it returned (it stopped on
        // the residual norm, or never iterated): the rows are recorded here.
        std::vector<PiecewiseDiscountCurve> scratch = solve.scratch_copies();
        auto built = solve.build_jacobian_and_residuals(scratch);
        if (!built) return std::unexpected(std::move(built.error()));
        rows = std::move(built->first);
    }
    // With a smoothing, only the few directions its rows leave free are read
    // first: the whole stack, read only where one of them is unread, names
    // the pillar.
    if (bounded && (!smoothed || smoothing_line_unread(slots, rows))) {
        const std::vector<double> none;
        if (auto unfixed = solve.unresolved_at_point(rows, none, smoothed)) return std::unexpected(std::move(*unfixed));
    }
    for (CurveSlot& slot : slots) slot.curve.mark_solved();
    const std::vector<std::string> telescoping = system.self_discounting_indices();
    CalibratedCurves bundle;
    bundle.slots = std::move(slots);
    bundle.telescoping = telescoping;
    if (!jacobian) return std::pair{std::move(bundle), CalibrationJacobian{}};
    auto solved_jacobian =
        calibration_jacobian_with(bundle.slots, helpers, rows, m, terms.smoothing, terms.weights, solved_at);
    if (!solved_jacobian) return std::unexpected(std::move(solved_jacobian.error()));
    return std::pair{std::move(bundle), std::move(*solved_jacobian).with_telescoping(telescoping)};
}

}  // namespace

}  // namespace zadezozad::curves
