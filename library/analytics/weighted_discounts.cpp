/*
 * Sums weighted daily discount factors and hands the sum to the tape with partials already worked
 * out. The public function picks the route: a qualifying log-linear curve is evaluated here in
 * plain doubles straight from its pillars, while any other goes through day_by_day, which asks the
 * curve for each factor. Both routes finish in linearized, which takes the total, the inputs and
 * one partial per input in matching order.
 */
#include "analytics/weighted_discounts.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::analytics {

namespace {

// Days of zero weight are skipped before their date is even formed, so they add no input.
ActiveReal day_by_day(const curves::YieldCurve& curve, Date first, std::span<const double> weights) {
    std::vector<ActiveReal> factors;
    std::vector<double> partials;
    double total = 0.0;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        if (weights[k] == 0.0) continue;
        factors.push_back(curve.discount(first.add_days(std::int64_t(k)).value()));
        partials.push_back(weights[k]);
        total += weights[k] * factors.back().value();
    }
    return linearized(total, factors, partials);
}

}  // namespace

ActiveReal weighted_discounts(const curves::YieldCurve& curve, Date first, std::span<const double> weights) {
    const auto* piecewise = dynamic_cast<const curves::PiecewiseDiscountCurve*>(&curve);
    if (piecewise == nullptr || piecewise->interp() != curves::Interpolation::LogLinear || piecewise->split() ||
        piecewise->extrapolation() == curves::Extrapolation::Continue || piecewise->taus().size() < 2 ||
        first < piecewise->reference_date()) {
        return day_by_day(curve, first, weights);
    }
    // The bracket of the curve's discount_run: y = (1 - x) y_i + x y_(i+1)
    // between pillars, y_b + (y_b - y_a) s beyond the last, y_0 before the first.
    const std::vector<double>& taus = piecewise->taus();
    const std::vector<ActiveReal>& log_dfs = piecewise->log_dfs();
    const std::size_t n = taus.size();
    const std::int64_t offset = first - piecewise->reference_date();
    // Holds d total / d log factor per pillar. As exp is its own derivative, each day adds w * df
    // times that pillar's share in y.
    std::vector<double> by_pillar(n, 0.0);
    double total = 0.0;
    // Only moves forward, since t grows with k. The last-pillar branch above keeps the search
    // below n.
    std::size_t j = 1;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        const double w = weights[k];
        if (w == 0.0) continue;
        const double t = static_cast<double>(offset + std::int64_t(k)) / 365.0;
        if (t <= taus[0]) {
            const double df = std::exp(log_dfs[0].value());
            total += w * df;
            by_pillar[0] += w * df;
        } else if (t >= taus[n - 1]) {
            const double ta = taus[n - 2];
            const double tb = taus[n - 1];
            const double ya = log_dfs[n - 2].value();
            const double yb = log_dfs[n - 1].value();
            // With pillars at 1 and 2 and t = 2.5 this is 0.5, so the partials are -0.5 and 1.5
            // times w * df.
            const double slope = t == tb ? 0.0 : (t - tb) / (tb - ta);
            const double df = std::exp(yb + (yb - ya) * slope);
            total += w * df;
            by_pillar[n - 2] -= w * df * slope;
            by_pillar[n - 1] += w * df * (1.0 + slope);
        } else {
            while (taus[j] <= t) ++j;
            const std::size_t i = j - 1;
            // Between pillars at 1 and 2, t = 1.25 gives x = 0.25 and shares of 0.75 and 0.25.
            const double x = (t - taus[i]) / (taus[i + 1] - taus[i]);
            const double df = std::exp((1.0 - x) * log_dfs[i].value() + x * log_dfs[i + 1].value());
            total += w * df;
            by_pillar[i] += w * df * (1.0 - x);
            by_pillar[i + 1] += w * df * x;
        }
    }
    return linearized(total, log_dfs, by_pillar);
}

}  // namespace zadezozad::analytics
