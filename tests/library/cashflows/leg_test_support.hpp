#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "cashflows/fixing_method.hpp"
#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "market/fixing_store.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::cashflows::testing {

inline Date day(std::string_view text) { return Date::parse(text).value(); }
inline Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

inline std::vector<Date> dates(const std::vector<const char*>& texts) {
    std::vector<Date> out;
    for (const char* t : texts) out.push_back(day(t));
    return out;
}

// A log-linear discount curve through the given (date, discount factor) pillars.
inline curves::PiecewiseDiscountCurve curve(Date reference, const std::vector<std::pair<const char*, double>>& nodes) {
    std::vector<std::pair<Date, double>> pillars;
    for (const auto& [d, df] : nodes) pillars.emplace_back(day(d), df);
    return curves::PiecewiseDiscountCurve::from_discount_factors(reference, pillars, curves::Interpolation::LogLinear)
        .value();
}

// A smooth curve of 40 pillars: zero rates level + slope (1 - exp(-t/4)).
inline curves::PiecewiseDiscountCurve smooth_curve(Date reference, double level, double slope, int pillars = 40) {
    std::vector<std::pair<Date, double>> nodes;
    for (int k = 1; k <= pillars; ++k) {
        const Date d = reference.add_months(k <= 8 ? 3 * k : 24 + 12 * (k - 8)).value();
        const double t = static_cast<double>(d - reference) / 365.0;
        nodes.emplace_back(d, std::exp(-(level + slope * (1.0 - std::exp(-t / 4.0))) * t));
    }
    return curves::PiecewiseDiscountCurve::from_discount_factors(reference, nodes, curves::Interpolation::LogLinear)
        .value();
}

inline indices::IborIndex ibor(std::string_view code) {
    return std::get<indices::IborIndex>(indices::registry::lookup(code).value());
}
inline indices::OvernightIndex overnight(std::string_view code) {
    return std::get<indices::OvernightIndex>(indices::registry::lookup(code).value());
}

inline FixingMethod method(std::string_view name, std::uint16_t days) {
    if (name == "RfrLookback") return fixing::RfrLookback{days};
    if (name == "RfrLockout") return fixing::RfrLockout{days};
    if (name == "RfrObservationShift") return fixing::RfrObservationShift{days};
    if (name == "Average") return fixing::Average{};
    return fixing::Compound{};
}

inline bool close(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(1.0, std::fabs(b)); }

}  // namespace zadezozad::cashflows::testing

namespace zadezozad::cashflows::testing {

// d value / d log DF of every pillar after the anchor, from one recording in
// which only `curve`'s pillars are inputs. `value(curve)` prices on the curve.
template <class Value>
std::vector<double> pillar_adjoints(const curves::PiecewiseDiscountCurve& curve, Value&& value) {
    return with_recording_tape([&](Tape& tape) {
               curves::PiecewiseDiscountCurve copy = curve;
               copy.register_pillars_in_place();
               ActiveReal v = value(static_cast<const curves::PiecewiseDiscountCurve&>(copy));
               seed_and_sweep(tape, v);
               std::vector<double> out;
               for (std::size_t k = 1; k < copy.log_dfs().size(); ++k) out.push_back(tape.adjoint(copy.log_dfs()[k].slot()));
               return out;
           })
        .value();
}

// The same derivatives by central differences of the plain value.
template <class Value>
std::vector<double> pillar_bumps(const curves::PiecewiseDiscountCurve& curve, Value&& value, double h = 1e-5) {
    std::vector<double> out;
    for (std::size_t k = 0; k + 1 < curve.log_dfs().size(); ++k) {
        curves::PiecewiseDiscountCurve up = curve;
        curves::PiecewiseDiscountCurve down = curve;
        up.set_pillar_log_df(k, curve.log_dfs()[k + 1].value() + h);
        down.set_pillar_log_df(k, curve.log_dfs()[k + 1].value() - h);
        out.push_back((value(static_cast<const curves::PiecewiseDiscountCurve&>(up)).value() -
                       value(static_cast<const curves::PiecewiseDiscountCurve&>(down)).value()) /
                      (2.0 * h));
    }
    return out;
}

// Every adjoint within `rel` of the bumped figure, relative to the largest.
inline void expect_matching(const std::vector<double>& adjoints, const std::vector<double>& bumps, double rel = 1e-7) {
    ASSERT_EQ(adjoints.size(), bumps.size());
    double scale = 0.0;
    for (double b : bumps) scale = std::max(scale, std::fabs(b));
    ASSERT_GT(scale, 0.0);
    for (std::size_t k = 0; k < bumps.size(); ++k) {
        EXPECT_NEAR(adjoints[k], bumps[k], rel * scale) << "pillar " << k;
    }
}

}  // namespace zadezozad::cashflows::testing
