#pragma once

#include "core/active_real.hpp"

namespace zadezozad::market {

// The Gaussian large-homogeneous-pool model of portfolio credit loss. A
// tranche [A, D] loses the difference of the equity-tranche losses at D and
// A, each taken at its own base correlation.
struct GaussianLhpModel {
    // Expected loss of the equity tranche [0, detachment], as a fraction of
    // the pool notional, integrated over the shared factor grid.
    static ActiveReal expected_tranche_loss(const ActiveReal& correlation, const ActiveReal& default_probability,
                                            const ActiveReal& loss_given_default, double detachment);
};

}  // namespace zadezozad::market
