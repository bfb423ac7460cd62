#include "curves/calibration_core/coupled_blocks.hpp"

#include <algorithm>
#include <cmath>

#include "curves/calibration_core/normal_equations.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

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


namespace {

// A block's Newton step taken from a miss below this lands below the exact
// fit: the helpers converge quadratically, the next miss about this one's
// square times well under one (a few tenths at most for a swap), so the step
// is not evaluated again inside the block. The pass's closing check of every
// helper confirms it and, should one still miss, sends the curve round again.
constexpr double kLastStepMiss = 1e-6;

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
            const bool miss = !(std::fabs(r.value()) < kStagedExactFit);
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
    for (int step = 0; step < kStagedNewtonSteps; ++step) {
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
            std::fill(inverse.begin(), inverse.end(), 0.0);
            for (std::size_t j = 0; j < k; ++j) inverse[j * k + j] = 1.0;
            if (!eliminate_square(rows, k, inverse, k)) return false;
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
            for (int step = 0; step < kStagedNewtonSteps && !exact; ++step) {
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
                    if (std::fabs(residual) < kStagedExactFit) {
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

}  // namespace

std::expected<void, BootstrapError> solve_block(PiecewiseDiscountCurve& curve, std::vector<double>& x,
                                                std::span<const SharedHelper> sorted, std::size_t b, Block block,
                                                const YieldCurve* discount, const SolveContext& context,
                                                std::span<const double> seed_drops, BlockScratch& scratch) {
    // A failed directional solve leaves the block where it stopped, from
    // where the joint solve starts.
    if (directional_block(curve, x, sorted, b, block, discount, context, seed_drops, scratch)) return {};
    return newton_on_block(curve, x, sorted, block, discount, context);
}

}  // namespace zadezozad::curves
