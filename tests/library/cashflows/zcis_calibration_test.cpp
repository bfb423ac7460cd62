#include "cashflows/zcis_calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "cashflows/inflation_observation.hpp"
#include "leg_test_support.hpp"

namespace zadezozad::cashflows {
namespace {

using namespace testing;
using curves::LevelInterpolation;

const Date kRef = ymd(2025, 3, 12);

indices::PriceIndex cpi(std::uint32_t lag, indices::IndexInterpolation interpolation) {
    indices::PriceIndex index;
    index.name = "CPI";
    index.observation_lag_months = lag;
    index.interpolation = interpolation;
    return index;
}

std::vector<std::pair<Date, double>> quotes() {
    std::vector<std::pair<Date, double>> out;
    for (int years : {10, 1, 2, 3, 5, 7, 15, 20, 30}) {  // out of order on purpose
        out.emplace_back(kRef.add_months(12 * years).value(), 0.024 + 0.0004 * years - 0.00001 * years * years);
    }
    return out;
}

TEST(CashflowsZcisCalibration, RepricesEveryQuote) {
    for (auto interpolation : {indices::IndexInterpolation::Month, indices::IndexInterpolation::Interpolated}) {
        for (auto level_interp : {LevelInterpolation::Linear, LevelInterpolation::LogLinear}) {
            const auto index = cpi(3, interpolation);
            const auto curve = calibrate_inflation_curve(kRef, index, 300.0, quotes(), std::nullopt, level_interp).value();
            ASSERT_EQ(curve.dates().size(), quotes().size() + 1);
            EXPECT_EQ(curve.dates().front(), kRef);
            EXPECT_EQ(curve.levels().front().value(), 300.0);
            for (const auto& [maturity, k] : quotes()) {
                const double observed = inflation::observe_level(index, curve, nullptr, maturity).value();
                const double t = static_cast<double>(maturity - kRef) / 365.0;
                EXPECT_NEAR(std::pow(observed / 300.0, 1.0 / t) - 1.0, k, 1e-12) << maturity.to_string();
            }
        }
    }
    // Lag 0, month observation: the one-year node itself carries (1 + k)^T.
    const Date maturity = ymd(2026, 3, 1);
    const auto curve = calibrate_inflation_curve(ymd(2025, 2, 1), cpi(0, indices::IndexInterpolation::Month), 100.0,
                                                 {{maturity, 0.03}}, std::nullopt, LevelInterpolation::Linear)
                           .value();
    EXPECT_NEAR(curve.index_level(maturity).value() / 100.0, std::pow(1.03, 393.0 / 365.0), 1e-12);
    // Seasonality is attached after the fit.
    const std::vector<double> seasonal(12, 1.01);
    EXPECT_TRUE(calibrate_inflation_curve(kRef, cpi(3, indices::IndexInterpolation::Month), 300.0, quotes(), seasonal,
                                          LevelInterpolation::Linear)
                    ->seasonality());
}

TEST(CashflowsZcisCalibration, Refusals) {
    const auto index = cpi(3, indices::IndexInterpolation::Month);
    auto error = [&](double base, std::vector<std::pair<Date, double>> q, std::optional<std::vector<double>> s) {
        return calibrate_inflation_curve(kRef, index, base, q, s, LevelInterpolation::Linear).error().display();
    };
    const Date one = kRef.add_months(12).value();
    EXPECT_EQ(error(100.0, {}, std::vector<double>(11, 1.0)), "seasonality must be exactly 12 monthly factors");
    EXPECT_EQ(error(100.0, {}, std::nullopt), "inflation calibration has no quotes");
    EXPECT_EQ(error(std::nan(""), {{one, 0.02}}, std::nullopt), "base index level must be strictly positive");
    EXPECT_EQ(error(100.0, {{one, 0.02}, {one, 0.03}}, std::nullopt), "ZCIS quote maturities must be strictly ascending");
    EXPECT_EQ(error(100.0, {{kRef, 0.02}}, std::nullopt), "ZCIS maturity 2025-03-12 is at or before the reference date");
    EXPECT_EQ(error(100.0, {{one, -1.0}}, std::nullopt), "ZCIS breakeven at 2026-03-12 implies a non-positive index level");
    // A node whose observation window ends before the previous node cannot move its residual.
    EXPECT_EQ(error(100.0, {{one, 0.02}, {one.add_days(20).value(), 0.02}}, std::nullopt),
              "node solve did not converge at 2026-04-01");
    // Inside another recording the thread's tape is not free.
    const auto nested = with_recording_tape([&](Tape&) { return error(100.0, {{one, 0.02}}, std::nullopt); });
    EXPECT_FALSE(nested.value().empty());
}

}  // namespace
}  // namespace zadezozad::cashflows
