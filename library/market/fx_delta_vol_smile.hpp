#pragma once

#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/interpolation.hpp"
#include "market/delta_convention.hpp"
#include "market/fx_vol_error.hpp"

namespace zadezozad::market {

// One quoted pillar of an FX smile: the delta label with its risk reversal
// and butterfly.
struct SmileQuote {
    double delta;
    double risk_reversal;
    double butterfly;
};

// One expiry's FX volatility smile over put-delta indexes (0.25 the 25-delta
// put, 0.75 the 25-delta call under forward delta): a natural cubic spline
// through three or more nodes, a line through two, a constant for one, flat
// beyond the end nodes. Vols are active reals so that an armed copy carries
// vega per node.
class FxDeltaVolSmile {
public:
    // `grid_moments` are reused when they were built for these indexes (a
    // smile read off a surface on another smile's grid).
    static std::expected<FxDeltaVolSmile, FxVolError> create(const std::vector<std::pair<double, double>>& nodes,
                                                             DeltaConvention convention,
                                                             const curves::SharedMoments& grid_moments = nullptr);

    // Nodes from an at-the-money vol and (delta, risk reversal, butterfly)
    // quotes by smile-strangle algebra: ATM at the convention's delta-neutral
    // index, puts at the quoted deltas, calls mirrored about it.
    static std::expected<FxDeltaVolSmile, FxVolError> from_quotes(double atm, const std::vector<SmileQuote>& pillars,
                                                                  DeltaConvention convention = DeltaConvention::Forward,
                                                                  double df_for = 1.0);

    ActiveReal vol_from_delta_index(double x) const;

    // The same vol on plain numbers, and its slope in the index (0 beyond the
    // end nodes, the right-hand slope on a node), from the spline's second
    // derivatives kept since construction.
    double vol_value(double x) const;
    double vol_slope(double x) const;

    // The delta index whose smile vol reproduces the strike under the smile's
    // convention: Newton on the vol, falling back to a damped fixed point
    // where Newton does not settle.
    std::expected<double, FxVolError> delta_index_at_strike(double strike, double forward, double expiry_years,
                                                            double df_for) const;

    // The smile vol at that index.
    std::expected<ActiveReal, FxVolError> vol_from_strike(double strike, double forward, double expiry_years,
                                                          double df_for) const;

    // A copy whose vols are fresh inputs of `tape`, in node order.
    FxDeltaVolSmile with_nodes_registered(Tape& tape) const;

    const std::vector<double>& indexes() const { return indexes_; }
    const std::vector<ActiveReal>& vols() const { return vols_; }
    DeltaConvention convention() const { return convention_; }
    const curves::SharedMoments& moments() const { return moments_; }

private:
    FxDeltaVolSmile(std::vector<double> indexes, std::vector<ActiveReal> vols, DeltaConvention convention,
                    curves::SharedMoments moments);

    std::vector<double> indexes_;
    std::vector<ActiveReal> vols_;
    DeltaConvention convention_;
    curves::SharedMoments moments_;
    // The plain vols and the spline's second derivative at each node (empty
    // below three nodes, where the smile is a line or a constant).
    std::vector<double> values_;
    std::vector<double> curvatures_;
};

}  // namespace zadezozad::market
