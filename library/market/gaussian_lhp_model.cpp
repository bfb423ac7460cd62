#include "market/gaussian_lhp_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "market/factor_grid.hpp"
#include "maths/normal_distribution.hpp"

namespace zadezozad::market {

namespace {

using credit::kFactorBound;

// The factor level at which the conditional pool loss LGD Phi((c - s z) / u)
// falls to the detachment, clamped to the grid's range: below it the equity
// tranche is wiped out, above it the tranche takes the whole pool loss. The
// pool loss falls as the factor rises, so one crossing at most.
double capping_factor(double c, double s, double u, double loss_given_default, double detachment) {
    if (loss_given_default <= detachment) return -kFactorBound;  // the cap never binds
    if (s <= 0.0) {
        // No factor dependence: the pool loss is one number, capped or not.
        return maths::norm_cdf(c / u) * loss_given_default > detachment ? kFactorBound : -kFactorBound;
    }
    const double z = (c - u * maths::inv_norm_cdf(detachment / loss_given_default)) / s;
    return std::clamp(z, -kFactorBound, kFactorBound);
}

}  // namespace

// E[min(L(Z), D)] splits at the factor z* where L(z*) = D: D P(Z < z*) in
// closed form, plus the uncapped loss integrated over [z*, 8] on the grid's
// Gauss-Legendre rule mapped onto that piece. Integrating the kinked payoff
// node by node instead makes the value bend each time a node's loss crosses
// the detachment. The crossing point is taken as a plain number: the two
// pieces' derivatives through it cancel, since the integrand is continuous
// there.
ActiveReal GaussianLhpModel::expected_tranche_loss(const ActiveReal& correlation,
                                                   const ActiveReal& default_probability,
                                                   const ActiveReal& loss_given_default, double detachment) {
    if (default_probability.value() <= 0.0 || detachment <= 0.0 || loss_given_default.value() <= 0.0) {
        return ActiveReal(0.0);
    }
    // A pool certain to default loses its whole loss given default, of which
    // the equity tranche takes up to its detachment. The factor threshold of a
    // probability of 1 is infinite, so the limit is taken here, not on the grid.
    if (default_probability.value() >= 1.0) {
        return loss_given_default.value() < detachment ? loss_given_default : ActiveReal(detachment);
    }
    const ActiveReal c = maths::inv_norm_cdf(default_probability);
    const ActiveReal s = sqrt(correlation);
    const ActiveReal u = sqrt(ActiveReal(1.0) - correlation);
    const double lower = capping_factor(c.value(), s.value(), u.value(), loss_given_default.value(), detachment);
    const double half_width = (kFactorBound - lower) / 2.0;
    const double centre = (kFactorBound + lower) / 2.0;
    const credit::FactorGrid& rule = credit::legendre_rule();
    std::array<ActiveReal, credit::kFactorNodes + 1> terms;
    std::array<double, credit::kFactorNodes + 1> weights;
    for (std::size_t k = 0; k < rule.size(); ++k) {
        const double z = centre + half_width * rule[k].z;
        terms[k] = maths::norm_cdf_ad((c - s * z) / u) * loss_given_default;
        weights[k] = half_width * rule[k].weight * maths::normal_density(z);
    }
    terms[credit::kFactorNodes] = ActiveReal(detachment);
    weights[credit::kFactorNodes] = maths::norm_cdf(lower) - maths::norm_cdf(-kFactorBound);
    return weighted_sum(terms, weights);
}

}  // namespace zadezozad::market
