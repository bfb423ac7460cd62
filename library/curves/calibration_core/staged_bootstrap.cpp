#include "curves/calibration_core/staged_bootstrap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/debug_f64.hpp"
#include "core/panic.hpp"

#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/helper_turns.hpp"
#include "curves/calibration_core/normal_equations.hpp"
#include "curves/calibration_core/unusable_helper.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

namespace {

constexpr double kExactFit = kStagedExactFit;
constexpr int kMaxNewtonSteps = 64;
constexpr int kMaxResweeps = 20;
// A block's Newton step taken from a miss below this lands below the exact
// fit: the helpers converge quadratically, the next miss about this one's
// square times well under one (a few tenths at most for a swap), so the step
// is not evaluated again inside the block. The pass's closing check of every
// helper confirms it and, should one still miss, sends the curve round again.
constexpr double kLastStepMiss = 1e-6;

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

// Helpers whose pillars are solved together: a range of the sorted helpers
// and the same range of the curve's pillars. A helper reading only pillars up
// to its own is a range of one; one reading a later pillar (a turn inside a
// segment reads the pillar closing it, whose quote sets the level around the
// turn) joins every helper up to that pillar's, so a segment's turns and its
// level pillar are solved jointly.
struct Block {
    std::size_t first = 0;
    std::size_t last = 0;
};

std::vector<Block> coupled_blocks(const PiecewiseDiscountCurve& curve, std::span<const SharedHelper> sorted) {
    std::vector<std::size_t> reach(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::size_t read = curve.pillars_read_through(sorted[i]->pillar_date());
        reach[i] = std::min(sorted.size() - 1, std::max(i, read == 0 ? 0 : read - 1));
    }
    std::vector<Block> blocks;
    for (std::size_t first = 0; first < sorted.size();) {
        std::size_t last = reach[first];
        for (std::size_t j = first; j <= last; ++j) last = std::max(last, reach[j]);
        blocks.push_back({first, last});
        first = last + 1;
    }
    return blocks;
}

// Newton on one node, every other node held.
std::expected<void, BootstrapError> newton_on_pillar(PiecewiseDiscountCurve& curve, std::vector<double>& x,
                                                     std::span<const SharedHelper> sorted, std::size_t i,
                                                     const YieldCurve* discount, const SolveContext& context) {
    for (int step = 0; step < kMaxNewtonSteps; ++step) {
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

// One evaluation of a block: each helper's residual and, when any misses,
// its row of derivatives with respect to the block's pillars, each by its own
// recording and reverse sweep.
struct BlockPoint {
    std::vector<double> residuals;
    Matrix jacobian;
    bool exact = true;
};

std::expected<BlockPoint, BootstrapError> block_point(PiecewiseDiscountCurve& curve, std::span<const SharedHelper> sorted,
                                                      Block block, const YieldCurve* discount,
                                                      const SolveContext& context) {
    const std::size_t k = block.last - block.first + 1;
    auto point = with_recording_tape([&](Tape& tape) {
        BlockPoint out{std::vector<double>(k, 0.0), Matrix(k, std::vector<double>(k, 0.0)), true};
        std::vector<ActiveReal> held(k);
        std::vector<ActiveReal> fresh(k);
        for (std::size_t p = 0; p < k; ++p) held[p] = curve.pillar_log_df(block.first + p).passive();
        const HelperCurves view = staged_view(curve, discount, context);
        // A row is swept only once some helper of the block misses: an exact
        // block records each helper once and sweeps none.
        std::vector<bool> swept(k, false);
        const auto evaluate = [&](std::size_t j, bool sweep) {
            tape.clear();
            for (std::size_t p = 0; p < k; ++p) fresh[p] = register_fresh(tape, held[p]);
            curve.set_pillar_log_dfs(block.first, fresh);
            ActiveReal r = sorted[block.first + j]->residual(view);
            out.residuals[j] = r.value();
            const bool miss = !(std::fabs(r.value()) < kExactFit);
            if (miss) out.exact = false;
            if (!(sweep || miss)) return;
            seed_and_sweep(tape, r);
            for (std::size_t p = 0; p < k; ++p) {
                out.jacobian[j][p] = tape.adjoint(curve.pillar_log_df(block.first + p).slot());
            }
            swept[j] = true;
        };
        // Once one row misses, every later row is swept as it is recorded;
        // only the exact rows before the first miss are recorded again.
        for (std::size_t j = 0; j < k; ++j) evaluate(j, !out.exact);
        if (!out.exact) {
            for (std::size_t j = 0; j < k && !swept[j]; ++j) evaluate(j, true);
        }
        curve.set_pillar_log_dfs(block.first, held);
        return out;
    });
    if (!point) return std::unexpected(BootstrapError::recording(point.error().display()));
    return std::move(*point);
}

// Newton on a block's pillars jointly. A singular or non-finite step ends the
// solve at the helper missing its quote the most.
std::expected<void, BootstrapError> newton_on_block(PiecewiseDiscountCurve& curve, std::vector<double>& x,
                                                    std::span<const SharedHelper> sorted, Block block,
                                                    const YieldCurve* discount, const SolveContext& context) {
    const std::size_t k = block.last - block.first + 1;
    const auto failed = [&](const std::vector<double>& residuals) {
        std::size_t worst = 0;
        for (std::size_t j = 1; j < k; ++j) {
            if (!(std::fabs(residuals[j]) <= std::fabs(residuals[worst]))) worst = j;
        }
        return std::unexpected(BootstrapError::not_converged(sorted[block.first + worst]->pillar_date()));
    };
    std::vector<double> last_residuals(k, 0.0);
    for (int step = 0; step < kMaxNewtonSteps; ++step) {
        auto point = block_point(curve, sorted, block, discount, context);
        if (!point) return std::unexpected(std::move(point.error()));
        if (point->exact) return {};
        std::vector<double> minus_r(k);
        for (std::size_t j = 0; j < k; ++j) minus_r[j] = -point->residuals[j];
        const auto delta = solve_square(point->jacobian, minus_r);
        if (!delta) return failed(point->residuals);
        std::vector<ActiveReal> next(k);
        for (std::size_t p = 0; p < k; ++p) {
            next[p] = ActiveReal(x[block.first + p] + (*delta)[p]);
            if (!std::isfinite(next[p].value())) return failed(point->residuals);
        }
        for (std::size_t p = 0; p < k; ++p) x[block.first + p] = next[p].value();
        curve.set_pillar_log_dfs(block.first, next);
        last_residuals = std::move(point->residuals);
    }
    return failed(last_residuals);
}

// The quantity each helper of a block fixes, as a linear function of the
// block's pillars: a turn's drop over its own days (log DF at its start less
// log DF at its end), any other helper's log DF at its pillar. Both ends are
// nodes of the curve, fixed combinations of its pillars (derived nodes follow
// them), so each row is read off the curve's weights. Row-major, k x k, with
// the quantities' values in `base`; false where an end is no node.
bool own_quantities(const PiecewiseDiscountCurve& curve, std::span<const SharedHelper> sorted, Block block,
                    std::span<const std::optional<Date>> starts, std::span<double> base, std::span<double> rows) {
    const std::size_t k = block.last - block.first + 1;
    std::fill(rows.begin(), rows.end(), 0.0);
    const auto add = [&](std::size_t j, Date date, double sign) {
        const auto weights = curve.node_weights(date);
        if (!weights) return false;
        for (const auto& [pillar, weight] : weights->terms()) {
            if (pillar >= block.first && pillar <= block.last) rows[j * k + (pillar - block.first)] += sign * weight;
        }
        return true;
    };
    for (std::size_t j = 0; j < k; ++j) {
        const Date end = sorted[block.first + j]->pillar_date();
        const double at_end = curve.log_df(end).value();
        base[j] = starts[j] ? curve.log_df(*starts[j]).value() - at_end : at_end;
        if (!add(j, end, starts[j] ? -1.0 : 1.0)) return false;
        if (starts[j] && !add(j, *starts[j], 1.0)) return false;
    }
    return true;
}

// The columns of the inverse of the k x k row-major `a`, row-major in place
// of `inverse`: each column is what solve_square gives for its unit vector
// (the same pivots and the same operations, every column at once). False for
// a singular or non-finite matrix.
bool inverse_columns(std::span<double> a, std::size_t k, std::span<double> inverse) {
    std::fill(inverse.begin(), inverse.end(), 0.0);
    for (std::size_t j = 0; j < k; ++j) inverse[j * k + j] = 1.0;
    const auto swap_rows = [&](std::span<double> m, std::size_t r1, std::size_t r2) {
        std::swap_ranges(m.begin() + static_cast<std::ptrdiff_t>(r1 * k),
                         m.begin() + static_cast<std::ptrdiff_t>((r1 + 1) * k),
                         m.begin() + static_cast<std::ptrdiff_t>(r2 * k));
    };
    for (std::size_t col = 0; col < k; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < k; ++row) {
            if (std::fabs(a[row * k + col]) > std::fabs(a[pivot * k + col])) pivot = row;
        }
        if (!(std::fabs(a[pivot * k + col]) > 0.0) || !std::isfinite(a[pivot * k + col])) return false;
        if (pivot != col) {
            swap_rows(a, pivot, col);
            swap_rows(inverse, pivot, col);
        }
        for (std::size_t row = col + 1; row < k; ++row) {
            const double factor = a[row * k + col] / a[col * k + col];
            for (std::size_t c = col; c < k; ++c) a[row * k + c] -= factor * a[col * k + c];
            for (std::size_t c = 0; c < k; ++c) inverse[row * k + c] -= factor * inverse[col * k + c];
        }
    }
    for (std::size_t col = k; col-- > 0;) {
        for (std::size_t c = 0; c < k; ++c) {
            double sum = inverse[col * k + c];
            for (std::size_t j = col + 1; j < k; ++j) sum -= a[col * k + j] * inverse[j * k + c];
            inverse[col * k + c] = sum / a[col * k + col];
        }
    }
    return true;
}

// What the blocks of one solve share: scratch sized once for the widest
// block, so a pass allocates nothing per block or per step, and each block's
// directions. The curve is linear in its pillars, so the moves that change
// one quantity of a block alone are the same at every point: found on the
// first pass, they serve every pass after it.
class BlockScratch {
public:
    explicit BlockScratch(std::span<const Block> blocks) : offset_(blocks.size() + 1, 0), found_(blocks.size(), 0) {
        std::size_t widest = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const std::size_t k = blocks[b].last - blocks[b].first + 1;
            offset_[b + 1] = offset_[b] + (k > 1 ? k * k : 0);
            if (k > 1) widest = std::max(widest, k);
        }
        starts_.resize(widest);
        numbers_.resize(widest + widest * widest + widest);
        values_.resize(widest);
        directions_.resize(offset_.back());
    }

    std::span<std::optional<Date>> starts(std::size_t k) { return std::span(starts_).first(k); }
    std::span<double> base(std::size_t k) { return std::span(numbers_).first(k); }
    std::span<double> rows(std::size_t k) { return std::span(numbers_).subspan(k, k * k); }
    std::span<double> held(std::size_t k) { return std::span(numbers_).subspan(k + k * k, k); }
    std::span<ActiveReal> values(std::size_t k) { return std::span(values_).first(k); }
    // Block b's directions (the inverse of its rows, row-major) and whether they are known.
    std::span<double> directions(std::size_t b) {
        return std::span(directions_).subspan(offset_[b], offset_[b + 1] - offset_[b]);
    }
    bool found(std::size_t b) const { return found_[b] != 0; }
    void set_found(std::size_t b) { found_[b] = 1; }

private:
    std::vector<std::optional<Date>> starts_;  // each helper's turn start, if a turn
    std::vector<double> numbers_;              // base quantities, rows, held pillars
    std::vector<ActiveReal> values_;           // the pillars handed to the curve at once
    std::vector<double> directions_;
    std::vector<std::size_t> offset_;
    std::vector<char> found_;
};

// A block solved helper by helper, each by Newton along the move of the
// pillars that changes its own quantity alone (own_quantities): a turn's
// quote reads its drop only, so it is exact whatever the level around it, and
// the level pillar's helper is then solved with every turn's drop held. One
// helper evaluation per step, as a block of one takes. False when the
// quantities do not determine the pillars or a step fails: the block is then
// solved jointly.
bool directional_block(PiecewiseDiscountCurve& curve, std::vector<double>& x, std::span<const SharedHelper> sorted,
                       std::size_t b, Block block, const YieldCurve* discount, const SolveContext& context,
                       std::span<const double> seed_drops, BlockScratch& scratch) {
    const std::size_t k = block.last - block.first + 1;
    const std::span<std::optional<Date>> starts = scratch.starts(k);
    for (std::size_t j = 0; j < k; ++j) starts[j] = sorted[block.first + j]->turn_start();
    const std::span<double> base = scratch.base(k);
    const std::span<double> held = scratch.held(k);
    const std::span<ActiveReal> values = scratch.values(k);
    const std::span<double> inverse = scratch.directions(b);
    // The quantities are read where the seeded drops are wanted (the first
    // pass) and where the directions are still to find.
    if (!seed_drops.empty() || !scratch.found(b)) {
        const std::span<double> rows = scratch.rows(k);
        if (!own_quantities(curve, sorted, block, starts, base, rows)) return false;
        // Helper j's direction is column j of the inverse: the move of the
        // pillars that changes quantity j by one and holds the others.
        if (!scratch.found(b)) {
            if (!inverse_columns(rows, k, inverse)) return false;
            scratch.set_found(b);
        }
    }
    const auto direction = [&](std::size_t j, std::size_t p) { return inverse[p * k + j]; };
    // The pillars the move reaches, handed to the curve at once; a move
    // that leaves the doubles stops at the pillar it would break.
    const auto move_along = [&](std::size_t j, double move) {
        bool finite = true;
        for (std::size_t p = 0; p < k; ++p) {
            values[p] = curve.pillar_log_df(block.first + p).passive();
            if (!finite || direction(j, p) == 0.0) continue;
            x[block.first + p] += move * direction(j, p);
            if (!std::isfinite(x[block.first + p])) {
                finite = false;
                continue;
            }
            values[p] = ActiveReal(x[block.first + p]);
        }
        curve.set_pillar_log_dfs(block.first, values);
        return finite;
    };
    // On the first pass the blocks before this one have moved the pillars a
    // turn's start follows but not its end, so its drop took their whole
    // move: each turn starts back at its seeded drop (the level's over its
    // days), every other quantity of the block held.
    for (std::size_t j = 0; j < k && !seed_drops.empty(); ++j) {
        if (starts[j] && !move_along(j, seed_drops[block.first + j] - base[j])) return false;
    }
    const HelperCurves view = staged_view(curve, discount, context);
    // The turns first: the level pillar's helper reads their drops, which its
    // own move holds.
    for (int turns = 1; turns >= 0; --turns) {
        for (std::size_t j = 0; j < k; ++j) {
            if (starts[j].has_value() != (turns == 1)) continue;
            const RateHelper& helper = *sorted[block.first + j];
            bool exact = false;
            for (int step = 0; step < kMaxNewtonSteps && !exact; ++step) {
                // One evaluation and, where it misses, the step from it: the
                // pillars leave the tape at their moved values.
                auto stepped = with_recording_tape([&](Tape& tape) {
                    for (std::size_t p = 0; p < k; ++p) {
                        held[p] = curve.pillar_log_df(block.first + p).value();
                        values[p] = direction(j, p) != 0.0 ? register_fresh(tape, ActiveReal(held[p]))
                                                           : ActiveReal(held[p]);
                    }
                    curve.set_pillar_log_dfs(block.first, values);
                    ActiveReal r = helper.residual(view);
                    const double residual = r.value();
                    const auto back_to_held = [&] {
                        for (std::size_t p = 0; p < k; ++p) values[p] = ActiveReal(held[p]);
                        curve.set_pillar_log_dfs(block.first, values);
                    };
                    if (std::fabs(residual) < kExactFit) {
                        back_to_held();
                        exact = true;
                        return true;
                    }
                    seed_and_sweep(tape, r);
                    double derivative = 0.0;
                    for (std::size_t p = 0; p < k; ++p) {
                        if (direction(j, p) != 0.0) derivative += direction(j, p) * tape.adjoint(values[p].slot());
                    }
                    // A turn's quote is the simple rate over its own days,
                    // linear in their growth factor exp(drop), and the
                    // derivative along its direction is that rate's by its
                    // drop: a step taken in the factor lands on the quote at
                    // once.
                    const double ratio = 1.0 - residual / derivative;
                    const bool on_factor = starts[j].has_value() && ratio > 0.0;
                    const double move = on_factor ? std::log(ratio) : -residual / derivative;
                    if (derivative == 0.0 || !std::isfinite(move)) {
                        back_to_held();
                        return false;
                    }
                    if (!move_along(j, move)) return false;
                    exact = on_factor || std::fabs(residual) < kLastStepMiss;
                    return true;
                });
                if (!stepped || !*stepped) return false;
            }
            if (!exact) return false;
        }
    }
    return true;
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
        // A failed directional solve leaves the block where it stopped, from
        // where the joint solve starts.
        if (directional_block(curve, x, sorted, b, block, discount, context, seed_drops, scratch)) continue;
        if (auto solved = newton_on_block(curve, x, sorted, block, discount, context); !solved) return solved;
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
    // A turn may end on another helper's pillar: its unknown is the drop over
    // its own days, not the node there. Two helpers of one kind may not.
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i]->pillar_date() == sorted[i - 1]->pillar_date() &&
            sorted[i]->turn_start().has_value() == sorted[i - 1]->turn_start().has_value()) {
            return std::unexpected(BootstrapError::duplicate_pillar(sorted[i]->pillar_date()));
        }
    }

    // One node per date, seeded by the helper of the date that is no turn.
    std::vector<std::pair<Date, double>> nodes;
    std::vector<double> seeds;
    std::vector<SharedHelper> seeding;
    nodes.reserve(sorted.size());
    const auto level_seed = turn_seeds(reference_date, sorted);
    for (std::size_t h = 0; h < sorted.size(); ++h) {
        const SharedHelper& helper = sorted[h];
        const double seed = level_seed[h] ? *level_seed[h] : helper->seed_log_df(reference_date);
        if (!nodes.empty() && nodes.back().first == helper->pillar_date()) {
            if (!helper->turn_start()) {
                nodes.back().second = std::exp(seed);
                seeds.back() = seed;
                seeding.back() = helper;
            }
            continue;
        }
        nodes.emplace_back(helper->pillar_date(), std::exp(seed));
        seeds.push_back(seed);
        seeding.push_back(helper);
    }
    // Seeds that take turns build the turned curve at once, once they are
    // known to build a curve at all.
    const bool turns = std::any_of(sorted.begin(), sorted.end(),
                                   [](const SharedHelper& helper) { return helper->turn_start().has_value(); });
    auto seeded = [&]() -> std::expected<PiecewiseDiscountCurve, BootstrapError> {
        if (!turns) {
            auto plain = PiecewiseDiscountCurve::from_discount_factors(reference_date, nodes, interpolation);
            if (!plain) return std::unexpected(unusable_seed(reference_date, seeding, nodes, plain.error()));
            return std::move(*plain);
        }
        auto log_dfs = PiecewiseDiscountCurve::checked_log_dfs(reference_date, nodes);
        if (!log_dfs) return std::unexpected(unusable_seed(reference_date, seeding, nodes, log_dfs.error()));
        std::vector<Date> dates;
        dates.reserve(nodes.size());
        for (const auto& node : nodes) dates.push_back(node.first);
        return seeded_with_helper_turns(reference_date, dates, *log_dfs, interpolation, sorted);
    }();
    if (!seeded) return std::unexpected(seeded.error());
    PiecewiseDiscountCurve curve = std::move(*seeded);
    curve.set_extrapolation(extrapolation);
    if (curve.pillar_count() != sorted.size()) panic("solve_curve: one pillar per helper");
    const std::vector<Block> blocks = coupled_blocks(curve, sorted);
    // The Newton iterates start at the seeds (a pillar no helper dates, where
    // the curve reads that day).
    std::vector<double> x;
    x.reserve(sorted.size());
    for (std::size_t p = 0; p < curve.pillar_count(); ++p) {
        const Date date = curve.dates()[curve.pillar_node(p)];
        const auto at = std::lower_bound(nodes.begin(), nodes.end(), date,
                                         [](const std::pair<Date, double>& node, Date d) { return node.first < d; });
        x.push_back(at != nodes.end() && at->first == date ? seeds[static_cast<std::size_t>(at - nodes.begin())]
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
