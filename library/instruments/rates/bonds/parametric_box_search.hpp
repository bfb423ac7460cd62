#pragma once

#include <optional>
#include <span>
#include <vector>

namespace zadezozad::instruments {

// The search of a Nelson-Siegel or Svensson bond fit. Where a universe leaves
// part of its curve undetermined (no short bonds, no long bonds, no second
// hump) the least-squares objective has no lowest point: it keeps falling as
// a decay runs to 0 or to infinity, or two decays merge, while the betas grow
// without bound. So the search keeps every decay within 0.05 to 100 years and
// every beta within +-3, and returns the lowest point a fixed search reaches
// in that box: a grid of 48 decays even in log (Svensson: every ordered pair)
// with the betas solved at each node from the node before's and from the
// form's own betas, the lower kept (with a price far from the others the
// betas' problem can hold two minima); then a bounded polish on exact
// partials, each run to its own stop, from every node no higher than its grid
// neighbours, from the form's own start and, for Svensson, from the
// universe's Nelson-Siegel fit.

inline constexpr double kShortestDecay = 0.05;  // years
inline constexpr double kLongestDecay = 100.0;
inline constexpr double kLargestBeta = 3.0;
inline constexpr int kDecayNodes = 48;
// The iteration bound of one polish.
inline constexpr int kPolishIterations = 1000;

// One bond as the search prices it: the flows the buyer receives, timed in
// years from the reference date, priced as dirty_per_100_on sums them.
struct PricedFlows {
    std::vector<double> times;
    std::vector<double> amounts;
    double settlement_time = 0.0;
    double face = 100.0;
    double weight = 1.0;
    double market_dirty = 0.0;
};

// A point in the fit's layout: the betas, then the decays' logarithms.
struct BoxPoint {
    std::vector<double> point;
    double objective = 0.0;
    bool stationary = false;
};

// The lowest polished point; the starts in order are the form's own (its
// betas and decays clamped into the box), the grid's nodes, then for
// Svensson the Nelson-Siegel fit, a tie within round-off going to the
// earlier. `round_off` is what each bond's weighted residual is known to.
// None only where no start's residuals are finite.
std::optional<BoxPoint> search_box(std::span<const PricedFlows> bonds, bool svensson, std::span<const double> own,
                                   std::span<const double> round_off);

}  // namespace zadezozad::instruments
