#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "../../cashflows/leg_test_support.hpp"
#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "statics/bonds/bond_static.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::instruments::testing {

// Dates and log-linear curves from text, as the leg tests write them.
using cashflows::testing::curve;
using cashflows::testing::dates;
using cashflows::testing::day;

// Zero rates level + slope (1 - exp(-t/4)) on `count` pillars, quarterly then yearly.
inline std::vector<std::pair<Date, double>> zero_pillars(Date reference, double level, double slope, int count) {
    std::vector<std::pair<Date, double>> nodes;
    for (int k = 1; k <= count; ++k) {
        const Date d = reference.add_months(k <= 4 ? 3 * k : 12 * (k - 3)).value();
        const double t = static_cast<double>(d - reference) / 365.0;
        nodes.emplace_back(d, level + slope * (1.0 - std::exp(-t / 4.0)));
    }
    return nodes;
}

inline curves::PiecewiseDiscountCurve zero_curve(Date reference, const std::vector<std::pair<Date, double>>& zeros) {
    return curves::PiecewiseDiscountCurve::from_zero_rates(reference, zeros, curves::Interpolation::LogLinear).value();
}

inline curves::PiecewiseDiscountCurve zero_curve(Date reference, double level, double slope, int count = 30) {
    return zero_curve(reference, zero_pillars(reference, level, slope, count));
}

// d value / d zero rate of each pillar by central differences, the curve
// rebuilt from its bumped zero rates (h = 1e-6).
template <class Value>
std::vector<double> bumped_zero_deltas(Date reference, const std::vector<std::pair<Date, double>>& zeros,
                                       Value&& value) {
    constexpr double h = 1e-6;
    std::vector<double> out;
    for (std::size_t k = 0; k < zeros.size(); ++k) {
        auto up = zeros;
        auto down = zeros;
        up[k].second += h;
        down[k].second -= h;
        out.push_back((value(zero_curve(reference, up)) - value(zero_curve(reference, down))) / (2.0 * h));
    }
    return out;
}

// The same derivatives from one recording on the thread's tape, the curve's
// pillars registered as inputs.
template <class Value>
std::vector<double> recorded_zero_deltas(Date reference, const std::vector<std::pair<Date, double>>& zeros,
                                         Value&& value) {
    return with_recording_tape([&](Tape& tape) {
               auto curve = zero_curve(reference, zeros);
               curve.register_pillars_in_place();
               ActiveReal v = value(static_cast<const curves::PiecewiseDiscountCurve&>(curve));
               seed_and_sweep(tape, v);
               std::vector<double> out;
               for (auto [d, x] : curves::discount::contributions_by_date(curve.risk_contributions(tape)))
                   out.push_back(x);
               return out;
           })
        .value();
}

// Every row within `rel` of the bumped figure, relative to the largest.
inline void expect_rows_match(const std::vector<double>& rows, const std::vector<double>& bumps, double rel = 1e-7) {
    ASSERT_EQ(rows.size(), bumps.size());
    double scale = 0.0;
    for (double b : bumps) scale = std::max(scale, std::fabs(b));
    ASSERT_GT(scale, 0.0);
    for (std::size_t k = 0; k < bumps.size(); ++k) EXPECT_NEAR(rows[k], bumps[k], rel * scale) << "pillar " << k;
}

inline indices::IborIndex ibor(std::string_view code) {
    return std::get<indices::IborIndex>(indices::registry::lookup(code).value());
}
inline indices::OvernightIndex overnight(std::string_view code) {
    return std::get<indices::OvernightIndex>(indices::registry::lookup(code).value());
}

inline time::DayCountFraction dcf(std::string_view code) { return time::DayCountFraction::from_str(code).value(); }

// A seasoned 10-year TIPS (1.25% real, base 250, three-month lag) on the reserved TIPS code.
inline bonds::InflationBondStatic tips_static() {
    bonds::InflationBondStatic s;
    s.instrument_id = "TIPS";
    s.currency = "USD";
    s.index = "CPURNSA";
    s.base_index = 250.0;
    s.real_coupon = 0.0125;
    s.indexation_lag_months = 3;
    s.issue = day("2020-07-15");
    s.maturity = day("2030-07-15");
    s.calc_type = 65001;
    return s;
}

}  // namespace zadezozad::instruments::testing
