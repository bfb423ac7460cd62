#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "curves/credit/base_correlation_curve.hpp"

namespace zadezozad::curves {
namespace {

using Kind = BaseCorrelationError::Kind;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BaseCorrelationCurve, IsLinearInsideAndFlatOutside) {
    const auto curve = BaseCorrelationCurve::create({{0.03, 0.2}, {0.07, 0.3}, {0.15, 0.45}}).value();
    EXPECT_NEAR(curve.correlation(0.05), 0.25, 1e-15);
    EXPECT_EQ(curve.correlation(0.01), 0.2);
    EXPECT_EQ(curve.correlation(0.5), 0.45);
    EXPECT_EQ(curve.correlation(0.07), 0.3);
    EXPECT_NEAR(curve.correlation(0.11), 0.375, 1e-15);
    EXPECT_TRUE(std::isnan(curve.correlation(kNaN)));
    EXPECT_EQ(curve.debug(), "BaseCorrelationCurve { attachments: [0.03, 0.07, 0.15], correlations: [0.2, 0.3, 0.45] }");

    const auto single = BaseCorrelationCurve::create({{1.0, 0.0}}).value();
    EXPECT_EQ(single.correlation(0.3), 0.0);
}

TEST(BaseCorrelationCurve, RefusesTheFirstBadPoint) {
    struct Case {
        std::vector<std::pair<double, double>> points;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases{
        {{}, Kind::NoPoints, "base correlation curve has no points"},
        {{{0.07, 0.3}, {0.03, 0.2}}, Kind::BadAttachment, "attachment 0.03 not strictly increasing in (0, 1]"},
        {{{0.0, 0.3}}, Kind::BadAttachment, "attachment 0 not strictly increasing in (0, 1]"},
        {{{0.03, 0.2}, {1.5, 0.3}}, Kind::BadAttachment, "attachment 1.5 not strictly increasing in (0, 1]"},
        {{{kNaN, 0.2}}, Kind::BadAttachment, "attachment NaN not strictly increasing in (0, 1]"},
        {{{0.03, 1.0}}, Kind::BadCorrelation, "correlation 1 outside [0, 1)"},
        {{{0.03, -0.1}}, Kind::BadCorrelation, "correlation -0.1 outside [0, 1)"},
        {{{0.03, kNaN}}, Kind::BadCorrelation, "correlation NaN outside [0, 1)"},
    };
    for (const Case& c : cases) {
        auto curve = BaseCorrelationCurve::create(c.points);
        ASSERT_FALSE(curve) << c.text;
        EXPECT_EQ(curve.error().kind, c.kind);
        EXPECT_EQ(curve.error().display(), c.text);
    }
    // Small numbers print without an exponent.
    EXPECT_EQ((BaseCorrelationError{Kind::BadCorrelation, 0.0000001}.display()),
              "correlation 0.0000001 outside [0, 1)");
    EXPECT_TRUE(BaseCorrelationCurve::create({{0.03, 0.2}, {1.0, 0.6}}));
}

}  // namespace
}  // namespace zadezozad::curves
