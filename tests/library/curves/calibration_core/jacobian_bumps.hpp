#pragma once

// The calibration Jacobian checked entry by entry against bump, recalibrate
// and difference of the solved zero rates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "curves/calibration_core/calibration_system.hpp"

namespace zadezozad::curves::testing {

// A system built from quotes, so that each quote can be bumped.
using SystemOf = std::function<CalibrationSystem(const std::vector<double>& quotes)>;

inline std::vector<double> zero_rates(const CalibratedCurves& curves, std::size_t skip_slots = 0) {
    std::vector<double> z;
    for (std::size_t s = skip_slots; s < curves.slots.size(); ++s) {
        const auto& c = curves.slots[s].curve;
        for (std::size_t k = 1; k < c.dates().size(); ++k) z.push_back(-c.log_dfs()[k].value() / c.taus()[k]);
    }
    return z;
}

// Every entry against bump-and-recalibrate central differences (quotes ±1e-6).
inline void expect_matches_bumps(const SystemOf& system_of, const std::vector<double>& quotes, std::size_t skip_slots = 0) {
    const auto solved = system_of(quotes).calibrate_lm();
    ASSERT_TRUE(solved) << solved.error().display();
    const auto& matrix = solved->second.matrix();
    ASSERT_EQ(matrix.size(), zero_rates(solved->first, skip_slots).size());
    constexpr double h = 1e-6;
    for (std::size_t l = 0; l < quotes.size(); ++l) {
        auto up = quotes;
        auto down = quotes;
        up[l] += h;
        down[l] -= h;
        const auto a = system_of(up).calibrate_lm();
        const auto b = system_of(down).calibrate_lm();
        ASSERT_TRUE(a && b);
        const auto za = zero_rates(a->first, skip_slots);
        const auto zb = zero_rates(b->first, skip_slots);
        for (std::size_t k = 0; k < matrix.size(); ++k) {
            const double bumped = (za[k] - zb[k]) / (2 * h);
            EXPECT_NEAR(matrix[k][l], bumped, 1e-6 * std::max(std::fabs(bumped), 1e-2)) << "row " << k << " quote " << l;
        }
    }
}

}  // namespace zadezozad::curves::testing
