#include "market/gaussian_lhp_model.hpp"

#include <array>

#include "market/factor_grid.hpp"
#include "maths/normal_distribution.hpp"

namespace zadezozad::market {

ActiveReal GaussianLhpModel::expected_tranche_loss(const ActiveReal& correlation,
                                                   const ActiveReal& default_probability,
                                                   const ActiveReal& loss_given_default, double detachment) {
    if (default_probability.value() <= 0.0) return ActiveReal(0.0);
    const ActiveReal c = maths::inv_norm_cdf(default_probability);
    const ActiveReal s = sqrt(correlation);
    const ActiveReal u = sqrt(ActiveReal(1.0) - correlation);
    const credit::FactorGrid& grid = credit::factor_grid();
    std::array<ActiveReal, credit::kFactorNodes> losses;
    std::array<double, credit::kFactorNodes> weights;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const ActiveReal pool = maths::norm_cdf_ad((c - s * grid[k].z) / u) * loss_given_default;
        losses[k] = pool.value() < 0.0 ? ActiveReal(0.0) : pool.value() > detachment ? ActiveReal(detachment) : pool;
        weights[k] = grid[k].weight;
    }
    return weighted_sum(losses, weights);
}

}  // namespace zadezozad::market
