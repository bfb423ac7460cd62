#include "models/cell_exercise.hpp"

#include <array>
#include <cmath>

namespace zadezozad::models {

CellExercise::Averaged CellExercise::averaged(std::span<const double> gain, std::size_t k, double sign) const {
    const std::size_t n = gain.size();
    Averaged cell;
    // The gain's change over half a spacing: a quarter of the central
    // difference inside the level, half the one-sided one at its edges.
    cell.lo = k == 0 ? 0 : k - 1;
    cell.hi = k + 1 == n ? k : k + 1;
    const double weight = cell.hi - cell.lo == 2 ? 0.25 : 0.5;
    const double change = (gain[cell.hi] - gain[cell.lo]) * weight;
    const double half = std::fabs(change);
    const double g = gain[k];
    if (!(half > 0.0) || !(std::fabs(g) < half)) return cell;
    cell.inside = true;
    cell.premium = sign * (g + half) * (g + half) / (4.0 * half);
    cell.value = continuation_[k].value() + cell.premium;
    // The gains are the exercising party's, signed for its side, so the
    // partials in the exercise and continuation values read the same for
    // either side: d value / d g and / d half, half moving with the gains at
    // hi and lo.
    cell.by_gain = (g + half) / (2.0 * half);
    const double by_half = (half - g) * (g + half) / (4.0 * half * half);
    cell.by_change = by_half * (change < 0.0 ? -weight : weight);
    return cell;
}

void CellExercise::bracket(std::span<ActiveReal> values, double floor, double cap) {
    const std::size_t n = values.size();
    continuation_.assign(values.begin(), values.end());
    gain_.resize(n);
    cap_gain_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        gain_[k] = floor - continuation_[k].value();
        cap_gain_[k] = continuation_[k].value() - cap;
    }
    const bool recording = active_tape_or_null() != nullptr;
    for (std::size_t k = 0; k < n; ++k) {
        // With floor <= cap the two gains sum to at most zero, so where one
        // right is taken outright the other is neither taken nor averaged.
        const Averaged raised = averaged(gain_, k, 1.0);
        const Averaged lowered = averaged(cap_gain_, k, -1.0);
        if (!raised.inside && gain_[k] > 0.0) {
            values[k] = ActiveReal(floor);
            continue;
        }
        if (!lowered.inside && cap_gain_[k] > 0.0) {
            values[k] = ActiveReal(cap);
            continue;
        }
        if (!raised.inside && !lowered.inside) continue;
        // The premiums add before the continuation does, so that on negated
        // values (the rights' amounts negated and swapped) the bracket is
        // exactly minus itself: a short position is minus the long.
        const double premium = (raised.inside ? raised.premium : 0.0) + (lowered.inside ? lowered.premium : 0.0);
        const double value = continuation_[k].value() + premium;
        if (!recording) {
            values[k] = ActiveReal(value);
            continue;
        }
        // The amounts are constants: the value moves with the continuations
        // of the cell only.
        std::array<ActiveReal, 7> operands;
        std::array<double, 7> partials{};
        std::size_t used = 0;
        if (raised.inside && lowered.inside) {
            // Both rights averaged over one cell (the cells of a node are the
            // same for both sides): each node's partials are summed before
            // they are recorded, so that on negated values, where the two
            // rights trade places, the adjoints are exactly minus the long's.
            const double by_gain = raised.by_gain + lowered.by_gain;
            const double by_change = raised.by_change + lowered.by_change;
            const std::array<std::size_t, 3> node{raised.lo, k, raised.hi};
            const std::array<double, 3> partial{by_change, 1.0 - by_gain, -by_change};
            for (std::size_t i = 0; i < 3; ++i) {
                operands[used] = continuation_[node[i]];
                partials[used++] = partial[i];
            }
            values[k] = linearized(value, std::span(operands.data(), used), std::span(partials.data(), used));
            continue;
        }
        operands[used] = continuation_[k];
        partials[used++] = 1.0;
        for (const Averaged* cell : {&raised, &lowered}) {
            if (!cell->inside) continue;
            const std::array<std::size_t, 3> node{cell->lo, k, cell->hi};
            const std::array<double, 3> partial{-cell->by_change, cell->by_gain, cell->by_change};
            for (std::size_t i = 0; i < 3; ++i) {
                operands[used] = continuation_[node[i]];
                partials[used++] = -partial[i];
            }
        }
        values[k] = linearized(value, std::span(operands.data(), used), std::span(partials.data(), used));
    }
}

}  // namespace zadezozad::models
