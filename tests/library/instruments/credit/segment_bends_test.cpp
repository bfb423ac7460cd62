// A segment's integrals where the discount factor bends inside it, against
// the integrals taken finely by hand.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zadezozad::instruments::credit
