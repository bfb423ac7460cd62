#include "cashflows/zcis_calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "cashflows/inflation_observation.hpp"
#include "market/fixing_store.hpp"
#include "market/past_resets_projected.hpp"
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

// The quote's residual as the swap reads it: the observed level at maturity
// over the observed base on the reference date.
double implied_breakeven(const indices::PriceIndex& index, const curves::PiecewiseInflationCurve& curve,
                         const market::FixingSource* fixings, Date maturity) {
    const double t = static_cast<double>(maturity - kRef) / 365.0;
    const double base = inflation::observe_level(index, curve, fixings, kRef).value();
    return std::pow(inflation::observe_level(index, curve, fixings, maturity).value() / base, 1.0 / t) - 1.0;
}

TEST(CashflowsZcisCalibration, RepricesEveryQuoteFromNodesOnPrintMonths) {
    for (auto interpolation : {indices::IndexInterpolation::Month, indices::IndexInterpolation::Interpolated}) {
        for (auto level_interp : {LevelInterpolation::Linear, LevelInterpolation::LogLinear}) {
            const auto index = cpi(3, interpolation);
            const auto curve = calibrate_inflation_curve(kRef, index, 300.0, quotes(), std::nullopt, level_interp).value();
            ASSERT_EQ(curve.dates().size(), quotes().size() + 1);
            // The base print sits on its own month, three months before the reference date's.
            EXPECT_EQ(curve.dates().front(), ymd(2024, 12, 1));
            EXPECT_EQ(curve.levels().front().value(), 300.0);
            // A maturity on the 12th observes December with weight on January under interpolation.
            const bool month = interpolation == indices::IndexInterpolation::Month;
            EXPECT_EQ(curve.dates()[1], month ? ymd(2025, 12, 1) : ymd(2026, 1, 1));
            for (const auto& [maturity, k] : quotes()) {
                EXPECT_NEAR(implied_breakeven(index, curve, nullptr, maturity), k, 1e-12) << maturity.to_string();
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

TEST(CashflowsZcisCalibration, ReadsPublishedPrintsAfterTheBaseMonth) {
    // Interpolated, a base on 2025-03-12 reads December and January; January is published.
    const auto index = cpi(3, indices::IndexInterpolation::Interpolated);
    market::FixingStore january;
    january.insert("CPI", ymd(2025, 1, 1), 301.5, market::FixingProvenance::Published);
    const auto curve = calibrate_inflation_curve(kRef, index, 300.0, quotes(), std::nullopt,
                                                 LevelInterpolation::Linear, &january)
                           .value();
    EXPECT_EQ(curve.levels().front().value(), 300.0);
    // A stored base print is the one pricing reads: the base must be it.
    const auto values = [](const curves::PiecewiseInflationCurve& c) {
        std::vector<double> out;
        for (const ActiveReal& level : c.levels()) out.push_back(level.value());
        return out;
    };
    market::FixingStore agreeing;
    agreeing.insert("CPI", ymd(2025, 1, 1), 301.5, market::FixingProvenance::Published);
    agreeing.insert("CPI", ymd(2024, 12, 1), 300.0, market::FixingProvenance::Published);
    EXPECT_EQ(values(calibrate_inflation_curve(kRef, index, 300.0, quotes(), std::nullopt, LevelInterpolation::Linear,
                                               &agreeing)
                         .value()),
              values(curve));
    market::FixingStore contradicting;
    contradicting.insert("CPI", ymd(2025, 1, 1), 301.5, market::FixingProvenance::Published);
    contradicting.insert("CPI", ymd(2024, 12, 1), 999.0, market::FixingProvenance::Published);
    EXPECT_EQ(calibrate_inflation_curve(kRef, index, 300.0, quotes(), std::nullopt, LevelInterpolation::Linear,
                                        &contradicting)
                  .error()
                  .display(),
              "base level 300 differs from the print 999 the fixings hold for CPI in the base month 2024-12-01: "
              "pricing reads the print, so the curve must start from it");
    EXPECT_NEAR(inflation::observe_level(index, curve, &january, kRef).value(), 300.0 + 1.5 * 11.0 / 31.0, 1e-12);
    for (const auto& [maturity, k] : quotes()) {
        EXPECT_NEAR(implied_breakeven(index, curve, &january, maturity), k, 1e-12) << maturity.to_string();
    }
    // Without the print the base projects January, and the fit differs.
    const auto projected =
        calibrate_inflation_curve(kRef, index, 300.0, quotes(), std::nullopt, LevelInterpolation::Linear).value();
    EXPECT_GT(std::fabs(projected.levels()[1].value() - curve.levels()[1].value()), 1e-3);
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
    EXPECT_EQ(error(100.0, {{one, 0.02}, {one, 0.03}}, std::nullopt),
              "ZCIS quote maturities must be strictly ascending: 0.02 and 0.03 both mature on 2026-03-12");
    EXPECT_EQ(error(100.0, {{kRef, 0.02}}, std::nullopt),
              "ZCIS quote 0.02 at 2025-03-12: the maturity is at or before the reference date 2025-03-12");
    // A breakeven is a decimal: one typed in percent is refused before any solve.
    EXPECT_EQ(error(100.0, {{one, -1.0}}, std::nullopt),
              "ZCIS quote -1 at 2026-03-12: breakevens are decimals (-0.01 is -1%)");
    EXPECT_EQ(error(100.0, {{one, 0.02}, {one.add_months(12).value(), 2.41}}, std::nullopt),
              "ZCIS quote 2.41 at 2027-03-12: breakevens are decimals (0.0241 is 2.41%)");
    EXPECT_EQ(error(100.0, {{one, INFINITY}}, std::nullopt),
              "ZCIS quote inf at 2026-03-12: breakevens must be finite decimals");
    // Two quotes, or a quote and the base, on one print month cannot both be met.
    EXPECT_EQ(error(100.0, {{one, 0.02}, {one.add_days(10).value(), 0.02}}, std::nullopt),
              "ZCIS quotes 0.02 at 2026-03-12 and 0.02 at 2026-03-22 observe the same index month 2025-12-01");
    EXPECT_EQ(error(100.0, {{kRef.add_days(10).value(), 0.02}}, std::nullopt),
              "ZCIS quote 0.02 at 2025-03-22: the maturity observes no index month after the base month 2024-12-01");
    // Inside another recording the thread's tape is not free.
    const auto nested = with_recording_tape([&](Tape&) { return error(100.0, {{one, 0.02}}, std::nullopt); });
    EXPECT_FALSE(nested.value().empty());
}

// Base December 2024 (reference 12 March, lag 3): a month after it and on or
// before the latest print is due, and one missing is refused naming it, as
// pricing refuses it; the base month and earlier months are not read.
TEST(CashflowsZcisCalibration, AMonthMissingInsideThePublishedHistoryIsRefused) {
    const auto store = [](std::vector<Date> months) {
        auto held = std::make_shared<market::FixingStore>();
        for (Date month : months) {
            held->insert("CPI", month, 300.0 + (month - ymd(2024, 11, 1)) / 30.0, market::FixingProvenance::Published);
        }
        return held;
    };
    const auto fit = [](indices::IndexInterpolation interpolation, const market::FixingSource& fixings) {
        return calibrate_inflation_curve(kRef, cpi(3, interpolation), 300.0 + 30.0 / 30.0, quotes(), std::nullopt,
                                         LevelInterpolation::Linear, &fixings);
    };
    const auto full = store({ymd(2024, 11, 1), ymd(2024, 12, 1), ymd(2025, 1, 1), ymd(2025, 2, 1)});
    const auto gap = store({ymd(2024, 11, 1), ymd(2024, 12, 1), ymd(2025, 2, 1)});
    const auto no_base = store({ymd(2024, 11, 1), ymd(2025, 1, 1), ymd(2025, 2, 1)});
    const auto early_gap = store({ymd(2024, 10, 1), ymd(2024, 12, 1), ymd(2025, 1, 1), ymd(2025, 2, 1)});
    for (auto interpolation : {indices::IndexInterpolation::Month, indices::IndexInterpolation::Interpolated}) {
        const auto levels = fit(interpolation, *full).value().levels();
        const auto refused = fit(interpolation, *gap);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().display(),
                  "no fixing for index CPI on reset date 2025-01-01, which is already past \u2014 feed it into the "
                  "fixing store, or call allow_projected_past_resets() to project it off the curve; pass it in the "
                  "`fixings` store the calibration reads");
        for (const auto* taken : {no_base.get(), early_gap.get()}) {
            const auto curve = fit(interpolation, *taken).value();
            ASSERT_EQ(curve.levels().size(), levels.size());
            for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(curve.levels()[i].value(), levels[i].value());
        }
        // Where valuations project a missing past print, the fit reads it off the curve it solves.
        const market::PastResetsProjected projecting(gap);
        EXPECT_TRUE(fit(interpolation, projecting).has_value());
    }
}

}  // namespace
}  // namespace zadezozad::cashflows
