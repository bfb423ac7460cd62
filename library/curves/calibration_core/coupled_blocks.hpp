#pragma once

// Pillars a staged solve moves together: a turn inside a segment reads the
// pillar closing it, whose quote sets the level around the turn, so the
// segment's turns and that pillar are one block of the solve.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "curves/calibration_core/bootstrap_error.hpp"
#include "curves/calibration_core/rate_helper.hpp"
#include "curves/calibration_core/staged_bootstrap.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::curves {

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

// The blocks of helpers sorted by pillar date, one pillar each, on `curve`.
std::vector<Block> coupled_blocks(const PiecewiseDiscountCurve& curve, std::span<const SharedHelper> sorted);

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

// Block b of a solve, every pillar outside it held: helper by helper along
// the move of the pillars that changes its own quantity alone (turns first,
// each landing on its quote in one step), else all of them by a joint Newton.
// `seed_drops` (by helper, on the first pass only) puts each turn back at the
// drop the seeds gave it before the block is solved. A joint step that fails
// names the helper missing its quote the most.
std::expected<void, BootstrapError> solve_block(PiecewiseDiscountCurve& curve, std::vector<double>& x,
                                                std::span<const SharedHelper> sorted, std::size_t b, Block block,
                                                const YieldCurve* discount, const SolveContext& context,
                                                std::span<const double> seed_drops, BlockScratch& scratch);

}  // namespace zadezozad::curves
