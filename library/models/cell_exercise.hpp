#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/active_real.hpp"

namespace zadezozad::models {

// Which way an exercise moves the node values it replaces: a right held by
// the owner of the values (a put, a swaption's entry into its swap) takes the
// larger of continuation and exercise, a right held against them (an
// issuer's call) the smaller.
enum class ExerciseSide { Raises, Lowers };

// The exercise rule at one lattice level, each node's payoff averaged over
// its cell (the half-spacings either side of it).
//
// With g the exercising party's gain at a node (exercise less continuation,
// signed for its side) taken as linear across the cell from its neighbours,
// the node takes continuation ± (g + h)²/(4h) where |g| < h, h the gain's
// change over half a spacing, and the hard rule (exercise where g > 0) where
// the boundary lies outside the cell. The cells of a level tile the state, so
// as the exercise boundary crosses the nodes, from one day to the next or
// under a move of the curve, the value and its slope move continuously. With
// the hard rule the slope changes only when a boundary crosses a node: a
// callable's or a Bermudan's delta then steps overnight where nothing
// happened, and the value is piecewise linear in the quotes. Ties and NaN
// keep the continuation. The recorded value carries the slope of the value as
// computed: its partials in the continuation and exercise values of the node
// and its two neighbours.
class CellExercise {
public:
    // `values` hold the continuation on entry and the exercised values on
    // return; `exercise` the plain exercise value of every node. `recorded(k)`
    // gives node k's exercise value as an active real (with its sensitivities
    // when a tape is active); it is asked once at most for each node.
    template <class Recorded>
    void apply(std::span<ActiveReal> values, std::span<const double> exercise, ExerciseSide side,
               Recorded&& recorded);

    // Two opposite rights on one date at amounts the contract fixes: the
    // values' owner floors them at `floor`, the other party caps them at
    // `cap`, with `floor` <= `cap`. Both are decided on the one continuation
    // and averaged over each cell once, so the pair does not depend on which
    // is listed first, and a floor equal to the cap pays that amount at every
    // node, as a redemption would (the two averages then sum to the
    // continuation's distance from it). Applying the rights one after the
    // other would average the second over the first's averaged values.
    void bracket(std::span<ActiveReal> values, double floor, double cap);

private:
    // Node k's averaged value and its partials in the gains of its cell, or
    // nothing averaged where the boundary lies outside the cell.
    struct Averaged {
        bool inside = false;
        double premium = 0.0;  // the average less the continuation
        double value = 0.0;
        std::size_t lo = 0;
        std::size_t hi = 0;
        double by_gain = 0.0;    // d value / d g at the node
        double by_change = 0.0;  // d value / d g at hi, minus it at lo
    };
    Averaged averaged(std::span<const double> gain, std::size_t k, double sign) const;
    ActiveReal exercised_at(std::size_t k, auto& recorded);

    std::vector<double> gain_;
    std::vector<double> cap_gain_;
    std::vector<ActiveReal> continuation_;
    std::vector<ActiveReal> exercised_;
    std::vector<char> have_exercised_;
};

ActiveReal CellExercise::exercised_at(std::size_t k, auto& recorded) {
    if (!have_exercised_[k]) {
        exercised_[k] = recorded(k);
        have_exercised_[k] = 1;
    }
    return exercised_[k];
}

template <class Recorded>
void CellExercise::apply(std::span<ActiveReal> values, std::span<const double> exercise, ExerciseSide side,
                         Recorded&& recorded) {
    const std::size_t n = values.size();
    const double sign = side == ExerciseSide::Raises ? 1.0 : -1.0;
    continuation_.assign(values.begin(), values.end());
    gain_.resize(n);
    for (std::size_t k = 0; k < n; ++k) gain_[k] = sign * (exercise[k] - continuation_[k].value());
    exercised_.assign(n, ActiveReal());
    have_exercised_.assign(n, 0);
    const bool recording = active_tape_or_null() != nullptr;
    for (std::size_t k = 0; k < n; ++k) {
        const Averaged cell = averaged(gain_, k, sign);
        if (!cell.inside) {
            if (gain_[k] > 0.0) values[k] = exercised_at(k, recorded);
            continue;
        }
        if (!recording) {
            values[k] = ActiveReal(cell.value);
            continue;
        }
        const std::array<std::size_t, 3> node{cell.lo, k, cell.hi};
        const std::array<double, 3> partial{-cell.by_change, cell.by_gain, cell.by_change};
        std::array<ActiveReal, 7> operands;
        std::array<double, 7> partials{};
        operands[0] = continuation_[k];
        partials[0] = 1.0;
        for (std::size_t i = 0; i < 3; ++i) {
            operands[1 + 2 * i] = exercised_at(node[i], recorded);
            partials[1 + 2 * i] = partial[i];
            operands[2 + 2 * i] = continuation_[node[i]];
            partials[2 + 2 * i] = -partial[i];
        }
        values[k] = linearized(cell.value, operands, partials);
    }
}

}  // namespace zadezozad::models
