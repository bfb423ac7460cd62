#include "models/cell_exercise.hpp"

#include <cmath>

namespace zadezozad::models {

CellExercise::Averaged CellExercise::averaged(std::size_t k, double sign) const {
    const std::size_t n = gain_.size();
    Averaged cell;
    // The gain's change over half a spacing: a quarter of the central
    // difference inside the level, half the one-sided one at its edges.
    cell.lo = k == 0 ? 0 : k - 1;
    cell.hi = k + 1 == n ? k : k + 1;
    const double weight = cell.hi - cell.lo == 2 ? 0.25 : 0.5;
    const double change = (gain_[cell.hi] - gain_[cell.lo]) * weight;
    const double half = std::fabs(change);
    const double g = gain_[k];
    if (!(half > 0.0) || !(std::fabs(g) < half)) return cell;
    cell.inside = true;
    cell.value = continuation_[k].value() + sign * (g + half) * (g + half) / (4.0 * half);
    // The gains are the exercising party's, signed for its side, so the
    // partials in the exercise and continuation values read the same for
    // either side: d value / d g and / d half, half moving with the gains at
    // hi and lo.
    cell.by_gain = (g + half) / (2.0 * half);
    const double by_half = (half - g) * (g + half) / (4.0 * half * half);
    cell.by_change = by_half * (change < 0.0 ? -weight : weight);
    return cell;
}

}  // namespace zadezozad::models
