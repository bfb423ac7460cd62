#include "market/factor_grid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "maths/normal_distribution.hpp"

namespace zadezozad::market::credit {

namespace {

FactorGrid build_legendre() {
    constexpr int n = static_cast<int>(kFactorNodes);
    FactorGrid grid{};
    for (int i = 0; i < n; ++i) {
        double x = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
        double derivative = 0.0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            // P_n and P_{n-1} by the three-term recurrence.
            double p_prev = 1.0;
            double p = x;
            for (int k = 2; k <= n; ++k) {
                const double next = ((2.0 * k - 1.0) * x * p - (k - 1.0) * p_prev) / k;
                p_prev = p;
                p = next;
            }
            derivative = n * (x * p - p_prev) / (x * x - 1.0);
            const double step = p / derivative;
            x -= step;
            if (std::fabs(step) < 1e-15) break;
        }
        const double w = 2.0 / ((1.0 - x * x) * derivative * derivative);
        grid[static_cast<std::size_t>(i)] = {x, w};
    }
    std::sort(grid.begin(), grid.end(), [](const FactorNode& a, const FactorNode& b) { return a.z < b.z; });
    return grid;
}

FactorGrid build_factor_grid() {
    FactorGrid grid = legendre_rule();
    for (FactorNode& node : grid) {
        const double z = kFactorBound * node.z;
        node = {z, kFactorBound * node.weight * std::exp(-z * z / 2.0) / maths::kSqrtTwoPi};
    }
    return grid;
}

}  // namespace

const FactorGrid& legendre_rule() {
    static const FactorGrid rule = build_legendre();
    return rule;
}

const FactorGrid& factor_grid() {
    static const FactorGrid grid = build_factor_grid();
    return grid;
}

}  // namespace zadezozad::market::credit
