#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"

namespace zadezozad::market::testing {

using Formula = std::function<ActiveReal(const std::vector<ActiveReal>&)>;

// The recorded gradient of f at x, each input registered on a fresh tape.
inline std::vector<double> recorded_gradient(const Formula& f, const std::vector<double>& x) {
    std::vector<double> gradient(x.size(), 0.0);
    auto ok = with_recording_tape([&](Tape& tape) {
        std::vector<ActiveReal> inputs;
        for (double v : x) inputs.push_back(ActiveReal::input(v));
        ActiveReal out = f(inputs);
        seed_and_sweep(tape, out);
        for (std::size_t k = 0; k < x.size(); ++k) gradient[k] = tape.adjoint(inputs[k].slot());
    });
    EXPECT_TRUE(ok.has_value());
    return gradient;
}

// Checks every recorded partial of f at x against central bump-and-reprice,
// to `relative` of the larger of the partial and `floor`.
inline void expect_partials_match_bumps(const Formula& f, const std::vector<double>& x, const std::string& label,
                                        double relative = 1e-7, double floor = 1e-8) {
    const std::vector<double> gradient = recorded_gradient(f, x);
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double h = 1e-6 * std::max(std::fabs(x[k]), 1e-2);
        auto up = x, down = x;
        up[k] += h;
        down[k] -= h;
        auto value = [&](const std::vector<double>& v) {
            return f(std::vector<ActiveReal>(v.begin(), v.end())).value();
        };
        const double bumped = (value(up) - value(down)) / (2.0 * h);
        EXPECT_NEAR(gradient[k], bumped, relative * std::max(std::fabs(bumped), floor))
            << label << ", input " << k;
    }
}

}  // namespace zadezozad::market::testing
