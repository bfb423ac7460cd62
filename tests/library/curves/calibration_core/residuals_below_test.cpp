#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "curves/calibration_core/least_squares.hpp"
#include "test_rate_helpers.hpp"

namespace zadezozad::curves {
namespace {

using testing::ymd;

const Date kRef = ymd(2026, 1, 5);
constexpr double kInf = std::numeric_limits<double>::infinity();

// A zero-rate quote that counts how often it is read.
class CountedZeroRate final : public testing::TestHelper {
public:
    CountedZeroRate(Date pillar, double quote, std::shared_ptr<int> reads)
        : TestHelper(pillar, quote, CurveRole::discount()), reads_(std::move(reads)) {}
    ActiveReal implied_quote(const HelperCurves& c) const override {
        ++*reads_;
        return testing::zero_rate_on(c.projection_curve(), pillar_);
    }

private:
    std::shared_ptr<int> reads_;
};

// Three zero-rate quotes, each missed by the curve, weighted over six
// decades and smoothed: the middle one carries nearly all of the norm.
struct WeightedMisses {
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    std::vector<CurveSlot> slots;
    std::vector<SharedHelper> helpers;
    std::vector<double> weights{1e-6, 1.0, 1e-3};
    std::set<std::string, std::less<>> self_discounting;
    LeastSquaresTerms terms;

    WeightedMisses() {
        const std::vector<std::pair<Date, double>> pillars = {
            {ymd(2027, 1, 5), 0.02}, {ymd(2030, 1, 7), 0.025}, {ymd(2036, 1, 7), 0.03}};
        slots.push_back({PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, Interpolation::LogLinear).value(),
                         CurveRole::discount(), "discount"});
        const double quotes[] = {0.021, 0.0235, 0.034};
        for (std::size_t i = 0; i < pillars.size(); ++i) {
            helpers.push_back(std::make_shared<CountedZeroRate>(pillars[i].first, quotes[i], reads));
        }
        terms.weights = std::span<const double>(weights);
        terms.smoothing = 1e-4;
        terms.inexact = true;
    }
    JointSolve solve() { return JointSolve(slots, nullptr, helpers, SolveContext{}, self_discounting); }
};

double norm_of(const std::vector<double>& r) {
    double sum = 0.0;
    for (double x : r) sum += x * x;
    return std::sqrt(sum);
}

TEST(ResidualsBelow, ReadsEveryRowBitForBitWhereTheNormMayFallBelowTheCeiling) {
    WeightedMisses fixture;
    const JointSolve solve = fixture.solve();
    const std::vector<double> full = solve.augmented_residuals(fixture.terms);
    const double u = norm_of(full);
    ASSERT_GT(u, 0.0);
    // A lead read heaviest first, one read lightest first, and one with a
    // residual no row gave (read first, since its row may be the one that
    // fails): each gives the rows in their own order, whatever it read first.
    std::vector<double> lightest_first = full;
    for (double& x : lightest_first) x = 1.0 / (std::fabs(x) + 1e-300);
    std::vector<double> unread = full;
    unread[2] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> leads = {{}, full, lightest_first, unread};
    // A ceiling at the norm itself, or a hair below it, is within what the
    // rows' summation may carry: the caller's own norm decides it.
    for (const double ceiling : {kInf, 2.0 * u, u * (1.0 + 1e-12), u, u * (1.0 - 1e-12)}) {
        for (const auto& lead : leads) {
            const auto read = solve.residuals_below(fixture.terms, ceiling, lead);
            ASSERT_TRUE(read.has_value()) << "ceiling " << ceiling / u << " of the norm";
            EXPECT_EQ(*read, full);
        }
    }
}

TEST(ResidualsBelow, RefusesAsSoonAsTheRowsReadPutTheNormClearlyAbove) {
    WeightedMisses fixture;
    const JointSolve solve = fixture.solve();
    const std::vector<double> full = solve.augmented_residuals(fixture.terms);
    const double heavy = std::fabs(full[1]);
    // Below the heavy row alone: read heaviest first, it is the only row read.
    *fixture.reads = 0;
    EXPECT_FALSE(solve.residuals_below(fixture.terms, 0.5 * heavy, full).has_value());
    EXPECT_EQ(*fixture.reads, 1);
    // In the quotes' own order, the light row before it is read too.
    *fixture.reads = 0;
    EXPECT_FALSE(solve.residuals_below(fixture.terms, 0.5 * heavy).has_value());
    EXPECT_EQ(*fixture.reads, 2);
    // A ceiling no norm falls below refuses at the first row.
    *fixture.reads = 0;
    EXPECT_FALSE(solve.residuals_below(fixture.terms, 0.0, full).has_value());
    EXPECT_EQ(*fixture.reads, 1);
}

TEST(ResidualsBelow, RefusesWhereARowReadsNoNumber) {
    WeightedMisses fixture;
    // A weight that turns the last residual into no number: no norm falls
    // below any ceiling, however far below it the rows before it stand.
    fixture.weights[2] = std::numeric_limits<double>::quiet_NaN();
    const JointSolve solve = fixture.solve();
    for (const double ceiling : {1.0, kInf}) EXPECT_FALSE(solve.residuals_below(fixture.terms, ceiling).has_value());
}

}  // namespace
}  // namespace zadezozad::curves
