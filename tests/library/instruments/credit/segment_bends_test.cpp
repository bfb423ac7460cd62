// A segment's integrals where the discount factor bends inside it, against
// the integrals taken finely by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "instruments/credit/cds/cds_legs.hpp"
#include "instruments/credit/cds/segment_bends.hpp"

namespace zadezozad::instruments::credit {
namespace {

// A log factor quartic in days (as a natural-cubic zero curve's is on a
// piece), a flat hazard, and a 91-day segment starting 400 days in.
double log_factor(double day) {
    const double t = day / 365.0;
    return -(0.03 * t + 0.004 * t * t - 0.0006 * t * t * t + 0.00002 * t * t * t * t);
}
constexpr double kFrom = 400.0;
constexpr std::int64_t kDays = 91;
constexpr double kHazard = 0.05;

// h int P Q dx and h int P Q (elapsed + length x) dx over the segment's share
// x, by the midpoint rule on a fine grid.
std::pair<double, double> by_hand(double elapsed) {
    const double length = double(kDays) / 365.0;
    const double hhat = kHazard * length;
    constexpr int kSteps = 200000;
    double density = 0.0;
    double weighted = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double x = (i + 0.5) / kSteps;
        const double pq = std::exp(log_factor(kFrom + x * double(kDays)) - kHazard * (kFrom / 365.0 + x * length));
        density += hhat * pq / kSteps;
        weighted += hhat * pq * (elapsed + length * x) / kSteps;
    }
    return {density, weighted};
}

TEST(SegmentBends, ADiscountFactorQuarticInItsLogIsIntegratedAsItBends) {
    const double lp0 = log_factor(kFrom);
    const double lp1 = log_factor(kFrom + double(kDays));
    const double lq0 = -kHazard * kFrom / 365.0;
    const double lq1 = -kHazard * (kFrom + double(kDays)) / 365.0;
    const double length = double(kDays) / 365.0;
    const double elapsed = 0.1;
    const DiscountBend bend =
        read_discount_bend(kDays, std::int64_t(kFrom), std::exp(lp0), std::exp(lp1), lp0, lp1, [&](std::int64_t k) {
            const double l = log_factor(kFrom + double(k));
            return std::pair(std::exp(l), l);
        });
    const SegmentIntegrals flat = segment_integrals(std::exp(lp0), std::exp(lp1), std::exp(lq0), std::exp(lq1), lp0,
                                                    lp1, lq0, lq1, length, elapsed);
    const auto [density, weighted] = discount_gain_value(bend, discount_moments(bend), std::exp(lq0), std::exp(lq1),
                                                         lq0, lq1, length, elapsed);
    const auto [want_density, want_weighted] = by_hand(elapsed);
    // Flat-forward between the ends the integrals miss the bend by parts in
    // 1e7; read as it bends, by the fine grid's own error.
    EXPECT_GT(std::fabs(flat.density.value - want_density), 1e-7 * want_density);
    EXPECT_NEAR(flat.density.value + density, want_density, 1e-12 * want_density);
    EXPECT_NEAR(flat.elapsed.value + weighted, want_weighted, 1e-12 * want_weighted);
    // The direct reading of the points agrees with the moments' series.
    const DiscountGain direct = discount_gain(bend, std::exp(lq0), std::exp(lq1), lq0, lq1, length, elapsed);
    EXPECT_NEAR(direct.density, density, 1e-15 * want_density);
    EXPECT_NEAR(direct.elapsed, weighted, 1e-15 * want_weighted);
}

TEST(SegmentBends, ThePointsReadTheirDaysWithTheSensitivitiesOfTheLogFactor) {
    // Moving one day's factor moves each point's factor by its partial there:
    // the five days' partials of a point sum, in log terms, to one.
    const DiscountBend bend = read_discount_bend(kDays, 3, 0.9, 0.89, std::log(0.9), std::log(0.89), [](std::int64_t k) {
        const double l = std::log(0.9) + (std::log(0.89) - std::log(0.9)) * double(k) / double(kDays) + 1e-6 * double(k);
        return std::pair(std::exp(l), l);
    });
    ASSERT_EQ(bend.stencil, kStencil);
    EXPECT_EQ(bend.day[0], 0);
    EXPECT_EQ(bend.day[kStencil - 1], kDays);
    for (std::size_t k = 0; k < kBendPoints; ++k) {
        double weights = 0.0;
        const auto factor_on = [&](std::size_t i) {
            const double d = double(bend.day[i]);
            const double l = std::log(0.9) + (std::log(0.89) - std::log(0.9)) * d / double(kDays) +
                             (i == 0 || i + 1 == kStencil ? 0.0 : 1e-6 * d);
            return std::exp(l);
        };
        for (std::size_t i = 0; i < bend.stencil; ++i) weights += bend.partials[k][i] * factor_on(i) / bend.factor[k];
        EXPECT_NEAR(weights, 1.0, 1e-12) << k;
    }
    // A segment of a day reads its ends alone: the chord, no bend.
    const DiscountBend day = read_discount_bend(1, 0, 0.9, 0.8999, std::log(0.9), std::log(0.8999),
                                                [](std::int64_t) -> std::pair<double, double> { return {0.0, 0.0}; });
    EXPECT_EQ(day.stencil, 2U);
    for (std::size_t k = 0; k < kBendPoints; ++k) EXPECT_NEAR(day.excess[k], 0.0, 1e-15);
}

TEST(SegmentBends, TheTermOfBothBendsHasItsDerivativesForPartials) {
    // A steep survival bending over the segment against the quartic discount
    // factor: each partial against a central difference of the value, in a
    // day's factor (the ends' through the chords too), in survival at a
    // point and in survival at the ends (through its chord).
    const double lq0 = -0.3;
    const double lq1 = -0.45;
    const double length = double(kDays) / 365.0;
    const auto inner_of = [](const std::array<double, kBendPoints>& chord) {
        std::array<double, kBendPoints> inner{};
        for (std::size_t k = 0; k < kBendPoints; ++k) {
            const double x = kBendPointsAt[k];
            inner[k] = chord[k] * (1.0 + 0.03 * x * (1.0 - x));
        }
        return inner;
    };
    const std::array<double, kBendPoints> inner = inner_of(bend_exponentials(lq0, lq1));
    // The bend with day `bumped` (from the segment's start) read `scale` times its factor.
    const auto bend_with = [&](std::int64_t bumped, double scale) {
        const auto factor = [&](std::int64_t k) {
            const double l = log_factor(kFrom + double(k)) + (k == bumped ? std::log(scale) : 0.0);
            return std::pair(std::exp(l), l);
        };
        const auto [p0, lp0] = factor(0);
        const auto [p1, lp1] = factor(kDays);
        return read_discount_bend(kDays, std::int64_t(kFrom), p0, p1, lp0, lp1, factor);
    };
    const auto value = [&](const DiscountBend& bend, double q0, double q1, const std::array<double, kBendPoints>& at,
                           bool accrued_time) {
        const std::array<double, kBendPoints> chord = bend_exponentials(std::log(q0), std::log(q1));
        std::array<double, kBendPoints> excess{};
        for (std::size_t k = 0; k < kBendPoints; ++k) excess[k] = at[k] - chord[k];
        return cross_gain(bend, excess, length, 0.2, accrued_time);
    };
    const DiscountBend bend = bend_with(-1, 1.0);
    constexpr double h = 1e-6;
    for (const bool accrued_time : {false, true}) {
        std::array<double, kBendPoints> excess{};
        const std::array<double, kBendPoints> chord = bend_exponentials(lq0, lq1);
        for (std::size_t k = 0; k < kBendPoints; ++k) excess[k] = inner[k] - chord[k];
        const CrossGain g = cross_gain_partials(bend, excess, chord, std::exp(lq0), std::exp(lq1), length, 0.2,
                                                accrued_time);
        EXPECT_EQ(g.value, value(bend, std::exp(lq0), std::exp(lq1), inner, accrued_time));
        double largest = 0.0;
        for (const double d : g.days) largest = std::max(largest, std::fabs(d));
        ASSERT_GT(largest, 0.0);
        for (std::size_t i = 0; i < bend.stencil; ++i) {
            const double f = std::exp(log_factor(kFrom + double(bend.day[i])));
            const double up = value(bend_with(bend.day[i], 1.0 + h), std::exp(lq0), std::exp(lq1), inner, accrued_time);
            const double down =
                value(bend_with(bend.day[i], 1.0 - h), std::exp(lq0), std::exp(lq1), inner, accrued_time);
            const double want = (up - down) / (2.0 * h * f);
            const double got = g.days[i] + (i == 0 ? g.ends[2] : 0.0) + (i + 1 == bend.stencil ? g.ends[3] : 0.0);
            EXPECT_NEAR(got, want, 1e-6 * largest) << accrued_time << " day " << bend.day[i];
        }
        for (std::size_t k = 0; k < kBendPoints; ++k) {
            std::array<double, kBendPoints> up = inner, down = inner;
            up[k] += h * inner[k];
            down[k] -= h * inner[k];
            const double want = (value(bend, std::exp(lq0), std::exp(lq1), up, accrued_time) -
                                 value(bend, std::exp(lq0), std::exp(lq1), down, accrued_time)) /
                                (2.0 * h * inner[k]);
            EXPECT_NEAR(g.survival_inner[k], want, 1e-6 * std::fabs(want)) << accrued_time << " point " << k;
        }
        for (std::size_t end = 0; end < 2; ++end) {
            const double q = std::exp(end == 0 ? lq0 : lq1);
            const auto at = [&](double scale) {
                return end == 0 ? value(bend, q * scale, std::exp(lq1), inner, accrued_time)
                                : value(bend, std::exp(lq0), q * scale, inner, accrued_time);
            };
            const double want = (at(1.0 + h) - at(1.0 - h)) / (2.0 * h * q);
            EXPECT_NEAR(g.ends[end], want, 1e-6 * std::fabs(want)) << accrued_time << " end " << end;
        }
    }
}

}  // namespace
}  // namespace zadezozad::instruments::credit
