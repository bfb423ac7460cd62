/*
 * Builds one expiry's vol curve over put-delta indexes and reads it by index or by strike. Quotes
 * pass through from_quotes into create, which validates the nodes before the private constructor
 * runs, so the readers assume at least one node, ascending indexes and positive finite vols. The
 * vols are held twice: as active reals for results that carry sensitivities, and as plain numbers
 * with precomputed second derivatives for the solver. A strike's index depends on the vol and the
 * vol on the index, so delta_index_at_strike solves for both together.
 */
#include "market/fx_delta_vol_smile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/number_text.hpp"
#include "curves/curve_error.hpp"
#include "curves/tape_inputs.hpp"
#include "market/fx_delta_conversions.hpp"

namespace zadezozad::market {

using core::plain_decimal;

FxDeltaVolSmile::FxDeltaVolSmile(std::vector<double> indexes, std::vector<ActiveReal> vols,
                                 DeltaConvention convention, curves::SharedMoments moments)
    : indexes_(std::move(indexes)), vols_(std::move(vols)), convention_(convention), moments_(std::move(moments)) {
    values_.reserve(vols_.size());
    for (const ActiveReal& v : vols_) values_.push_back(v.value());
    // Each row of the moment matrix, multiplied into the node vols, gives the second derivative at
    // that node. Below three nodes curvatures_ stays empty, which vol_value and vol_slope take as
    // the sign to use a straight line.
    if (moments_ != nullptr && values_.size() >= 3) {
        curvatures_.resize(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            const auto row = moments_->row(i);
            double m = 0.0;
            for (std::size_t k = 0; k < values_.size(); ++k) m += row[k] * values_[k];
            curvatures_[i] = m;
        }
    }
}

std::expected<FxDeltaVolSmile, FxVolError> FxDeltaVolSmile::create(
    const std::vector<std::pair<double, double>>& nodes, DeltaConvention convention,
    const curves::SharedMoments& grid_moments) {
    // Refused first because the readers take values_[0], front() and the middle node without
    // checking.
    if (nodes.empty()) return std::unexpected(FxVolError::smile_nodes("at least one node is required"));
    // The spline keeps a matrix of the square of the node count.
    if (nodes.size() > curves::kMaxPillars) {
        return std::unexpected(FxVolError::smile_nodes(
            fmt::format("a smile takes at most {} nodes; got {}", curves::kMaxPillars, nodes.size())));
    }
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        // Negated so that a NaN index fails too. Equal indexes would leave a zero-width segment,
        // and vol_slope divides by the width.
        if (!(nodes[k].first > nodes[k - 1].first)) {
            return std::unexpected(FxVolError::smile_nodes(
                fmt::format("delta indexes must be strictly ascending; {} does not follow {}",
                            plain_decimal(nodes[k].first), plain_decimal(nodes[k - 1].first))));
        }
    }
    for (const auto& [index, vol] : nodes) {
        if (!(index > 0.0 && index < 1.0)) {
            return std::unexpected(
                FxVolError::smile_nodes(fmt::format("delta index {} outside (0, 1)", plain_decimal(index))));
        }
        // A NaN vol already fails here, so the finite test below is left with infinity, which it
        // names before the cap can.
        if (!(vol > 0.0)) {
            return std::unexpected(FxVolError::smile_nodes(
                fmt::format("vol {} at index {} must be positive", plain_decimal(vol), plain_decimal(index))));
        }
        if (!std::isfinite(vol)) {
            return std::unexpected(FxVolError::smile_nodes(
                fmt::format("vol {} at index {} must be finite", plain_decimal(vol), plain_decimal(index))));
        }
        if (vol > kMaxFxVolQuote) {
            return std::unexpected(FxVolError::smile_nodes(
                fmt::format("vol {} at index {} is above {}: vols are decimals (0.2 for 20%)", plain_decimal(vol),
                            plain_decimal(index), plain_decimal(kMaxFxVolQuote))));
        }
    }
    std::vector<double> indexes;
    std::vector<ActiveReal> vols;
    for (const auto& [index, vol] : nodes) {
        indexes.push_back(index);
        vols.emplace_back(vol);
    }
    curves::SharedMoments moments =
        grid_moments != nullptr && grid_moments->matches(indexes, curves::SplineRightEnd::Natural)
            ? grid_moments
            : curves::CubicMoments::for_kind(curves::Interpolation::LogCubic, indexes);
    return FxDeltaVolSmile(std::move(indexes), std::move(vols), convention, std::move(moments));
}

std::expected<FxDeltaVolSmile, FxVolError> FxDeltaVolSmile::from_quotes(double atm,
                                                                         const std::vector<SmileQuote>& pillars,
                                                                         DeltaConvention convention, double df_for) {
    // The mirroring below needs a strike's call delta and put index to add up to a constant: 1
    // under forward delta, df_for under spot. With premium adjustment that sum is also multiplied
    // by K/F, so it moves with the strike.
    if (convention == DeltaConvention::SpotPremiumAdjusted || convention == DeltaConvention::ForwardPremiumAdjusted) {
        return std::unexpected(FxVolError::quotes_not_placeable(std::string(code(convention))));
    }
    double scale = 1.0;
    if (convention == DeltaConvention::Spot) {
        if (!(df_for > 0.0)) {
            return std::unexpected(FxVolError::smile_nodes(
                fmt::format("spot-convention df_for {} must be positive", plain_decimal(df_for))));
        }
        // With df_for 0.98 the at-the-money node sits at 0.49 and a 0.25 call lands at 0.73. The
        // forward convention never reads df_for.
        scale = df_for;
    }
    // The at-the-money quote is named as given, before any node mixes it
    // with the risk reversals and butterflies.
    if (atm > kMaxFxVolQuote) {
        return std::unexpected(FxVolError::smile_nodes(fmt::format(
            "atm vol {} is above {}: vols are decimals (0.2 for 20%)", plain_decimal(atm),
            plain_decimal(kMaxFxVolQuote))));
    }
    std::vector<std::pair<double, double>> nodes{{scale / 2.0, atm}};
    for (const SmileQuote& q : pillars) {
        if (!(q.delta > 0.0 && q.delta < 0.5)) {
            return std::unexpected(
                FxVolError::smile_nodes(fmt::format("pillar delta {} outside (0, 0.5)", plain_decimal(q.delta))));
        }
        // Keeps the put node left of the at-the-money node and the call node right of it. At scale
        // 0.9 a delta of 0.47 passes the test above but not this one, whose limit is 0.45.
        if (!(q.delta < scale / 2.0)) {
            return std::unexpected(FxVolError::smile_nodes(
                fmt::format("pillar delta {} is not inside the convention's delta-neutral index {}",
                            plain_decimal(q.delta), plain_decimal(scale / 2.0))));
        }
        // With atm 0.10, delta 0.25, risk reversal 0.02, butterfly 0.005 and scale 1, the put node
        // is (0.25, 0.095) and the call node (0.75, 0.115).
        nodes.emplace_back(q.delta, (atm + q.butterfly) - q.risk_reversal * 0.5);
        nodes.emplace_back(scale - q.delta, (atm + q.butterfly) + q.risk_reversal * 0.5);
    }
    // Pillars may come in any order; two with the same delta end up adjacent and fail create's
    // ascending check.
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return create(nodes, convention);
}

ActiveReal FxDeltaVolSmile::vol_from_delta_index(double x) const {
    // A NaN index has no segment: it reads as NaN rather than searching.
    if (std::isnan(x)) return ActiveReal(x);
    return curves::interpolate_with(curves::Interpolation::LogCubic, moments_.get(), indexes_, vols_, x);
}

double FxDeltaVolSmile::vol_value(double x) const {
    if (std::isnan(x)) return x;
    const std::size_t n = values_.size();
    if (n == 1) return values_[0];
    const auto [i, w] = curves::interp::bracket(indexes_, x);
    double v = (1.0 - w) * values_[i] + w * values_[i + 1];
    if (curvatures_.empty()) return v;
    const double h = indexes_[i + 1] - indexes_[i];
    const double u = 1.0 - w;
    // Both factors vanish at w = 0 and w = 1, so the curve passes through the nodes. Halfway
    // across a segment 0.25 wide each is about -0.0039, so positive curvature pulls the vol below
    // the chord.
    const double a = h * h / 6.0 * (u * u * u - u);
    const double b = h * h / 6.0 * (w * w * w - w);
    return v + (a * curvatures_[i] + b * curvatures_[i + 1]);
}

double FxDeltaVolSmile::vol_slope(double x) const {
    const std::size_t n = values_.size();
    // The upper bound is exclusive, so the last node already reads 0, its right-hand slope. NaN
    // fails the range test and reads 0 as well.
    if (n == 1 || !(x >= indexes_.front() && x < indexes_.back())) return 0.0;
    const auto [i, w] = curves::interp::bracket(indexes_, x);
    const double h = indexes_[i + 1] - indexes_[i];
    const double line = (values_[i + 1] - values_[i]) / h;
    if (curvatures_.empty()) return line;
    const double u = 1.0 - w;
    return line + h / 6.0 * ((3.0 * w * w - 1.0) * curvatures_[i + 1] - (3.0 * u * u - 1.0) * curvatures_[i]);
}

std::expected<double, FxVolError> FxDeltaVolSmile::delta_index_at_strike(double strike, double forward,
                                                                         double expiry_years, double df_for) const {
    double sigma = values_[values_.size() / 2];
    // The first index also checks the inputs.
    const auto first = fx_option::delta_index_of_strike(convention_, strike, forward, sigma, expiry_years, df_for);
    if (!first) return std::unexpected(FxVolError::smile_nodes(first.error().display()));

    // Newton on h(sigma) = S(g(sigma)) - sigma, g the index at vol sigma and
    // S the smile: it settles in a few steps where the damped fixed point
    // below takes dozens. Both find the same root.
    double s = sigma;
    for (int step = 0; step < 32; ++step) {
        const auto [x, per_vol] = fx_option::delta_index_with_vol_slope(convention_, strike, forward, s, expiry_years,
                                                                        df_for);
        const double residual = vol_value(x) - s;
        if (std::fabs(residual) <= 1e-15 * s) return x;
        const double slope = vol_slope(x) * per_vol - 1.0;
        // A zero slope makes this step infinite or NaN, and the next test then leaves for the
        // fixed point, as it does for a vol that is not positive. The test is needed because
        // delta_index_with_vol_slope does no checks of its own.
        const double next = s - residual / slope;
        if (!(next > 0.0) || !std::isfinite(next)) break;
        // A step this small means the vol has settled, even if rounding keeps the residual above
        // its own limit.
        if (std::fabs(next - s) <= 1e-15 * s) {
            return fx_option::delta_index_with_vol_slope(convention_, strike, forward, next, expiry_years, df_for)
                .index;
        }
        s = next;
    }
    // Restarts from the middle node's vol, not from where Newton stopped, and moves halfway each
    // time: at 0.10 with the smile reading 0.12 it tries 0.11 next.
    for (int iteration = 0; iteration < 64; ++iteration) {
        const auto x = fx_option::delta_index_of_strike(convention_, strike, forward, sigma, expiry_years, df_for);
        if (!x) return std::unexpected(FxVolError::smile_nodes(x.error().display()));
        const double next = vol_from_delta_index(*x).value();
        if (std::fabs(next - sigma) < 1e-12) return *x;
        sigma = (sigma + next) / 2.0;
    }
    return std::unexpected(FxVolError::no_convergence(strike));
}

// The index comes back as a plain number, so the result's sensitivities are those of the node vols
// at a fixed index.
std::expected<ActiveReal, FxVolError> FxDeltaVolSmile::vol_from_strike(double strike, double forward,
                                                                       double expiry_years, double df_for) const {
    const auto x = delta_index_at_strike(strike, forward, expiry_years, df_for);
    if (!x) return std::unexpected(x.error());
    return vol_from_delta_index(*x);
}

FxDeltaVolSmile FxDeltaVolSmile::with_nodes_registered(Tape& tape) const {
    std::vector<ActiveReal> vols;
    vols.reserve(vols_.size());
    for (const ActiveReal& v : vols_) vols.push_back(curves::register_fresh(tape, v));
    // The moments are shared because the indexes are unchanged; the constructor recomputes the
    // plain vols and curvatures.
    return FxDeltaVolSmile(indexes_, std::move(vols), convention_, moments_);
}

}  // namespace zadezozad::market
