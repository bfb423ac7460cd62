#include "analytics/weighted_discounts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::analytics {
namespace {

using curves::Extrapolation;
using curves::Interpolation;
using curves::PiecewiseDiscountCurve;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 1, 2);

PiecewiseDiscountCurve zero_curve(Interpolation scheme) {
    const std::vector<std::pair<Date, double>> pillars = {
        {ymd(2024, 4, 2), 0.031}, {ymd(2024, 7, 2), 0.032}, {ymd(2025, 1, 2), 0.034},
        {ymd(2026, 1, 2), 0.036}, {ymd(2029, 1, 2), 0.038}, {ymd(2034, 1, 2), 0.039}};
    return PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, scheme).value();
}

// The weighted sum and the curve's pillar rows, recorded either as one
// statement or as each day's factor through discount() added up on the tape.
std::pair<double, std::vector<curves::PillarRiskRow>> recorded(PiecewiseDiscountCurve curve, Date first,
                                                               const std::vector<double>& weights, bool as_one) {
    std::pair<double, std::vector<curves::PillarRiskRow>> out;
    auto ok = with_recording_tape([&](Tape& tape) {
        curve.register_pillars_as_inputs();
        ActiveReal sum(0.0);
        if (as_one) {
            sum = weighted_discounts(curve, first, weights);
        } else {
            for (std::size_t k = 0; k < weights.size(); ++k) {
                sum = sum + ActiveReal(weights[k]) * curve.discount(first.add_days(std::int64_t(k)).value());
            }
        }
        seed_and_sweep(tape, sum);
        out = {sum.value(), curve.risk_contributions(tape).value()};
    });
    EXPECT_TRUE(ok.has_value());
    return out;
}

// From the reference date through every pillar and a dozen years past the
// last: log-linear is taken by hand, inside the pillars, on them and beyond;
// a continued tail and another scheme go day by day through the curve.
TEST(WeightedDiscounts, RecordTheSensitivitiesOfTheFactorsDayByDay) {
    std::vector<double> weights(7000);
    for (std::size_t k = 0; k < weights.size(); ++k) weights[k] = k % 3 == 1 ? 0.0 : std::sin(double(k)) * 1e6;
    const std::vector<PiecewiseDiscountCurve> curves = {
        zero_curve(Interpolation::LogLinear),
        zero_curve(Interpolation::LogLinear).with_extrapolation(Extrapolation::Continue),
        zero_curve(Interpolation::LinearZero),
    };
    for (const auto& curve : curves) {
        for (const Date first : {kRef, ymd(2025, 6, 30)}) {
            const auto [value, rows] = recorded(curve, first, weights, true);
            const auto [expected, expected_rows] = recorded(curve, first, weights, false);
            EXPECT_NEAR(value, expected, 1e-13 * std::abs(expected) + 1e-8) << curve.debug();
            ASSERT_EQ(rows.size(), expected_rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].date, expected_rows[i].date);
                if (first == kRef) EXPECT_NE(rows[i].value, 0.0) << curve.debug() << " pillar " << i;
                EXPECT_NEAR(rows[i].value, expected_rows[i].value, 1e-11 * std::abs(expected_rows[i].value) + 1e-8)
                    << curve.debug() << " pillar " << i;
            }
        }
    }
}

}  // namespace
}  // namespace zadezozad::analytics
