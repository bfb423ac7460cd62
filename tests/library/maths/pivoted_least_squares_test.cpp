#include "maths/pivoted_least_squares.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zadezozad::maths {
namespace {

using Rows = std::vector<std::vector<double>>;
using V = std::vector<double>;

TEST(PivotedLeastSquares, FitsAnOverDeterminedSystemAndLeavesAnUnreadColumnStill) {
    // x0 + x1 = 1, x0 - x1 = 0, x0 = 0.8: the fit is (0.6, 0.5) by the normal equations [[3, 0], [0, 2]] x = [1.8, 1].
    // A third column no row reads gets 0.
    const Rows rows{{1, 1, 0}, {1, -1, 0}, {1, 0, 0}};
    const V x = pivoted_least_squares(rows, V{1, 0, 0.8}, 3);
    EXPECT_NEAR(x[0], 0.6, 1e-15);
    EXPECT_NEAR(x[1], 0.5, 1e-15);
    EXPECT_EQ(x[2], 0.0);
}

TEST(PivotedLeastSquares, ALightRowAloneOnADirectionFixesItWhateverItsWeight) {
    // Two heavy rows disagree on x0 (a residual that stays); a row 1e-11 lighter reads x1 beside x0. Its direction
    // is fixed by it alone, so x1 fits it exactly however light it is, which the normal equations would lose.
    for (double w : {1.0, 1e-6, 1e-11}) {
        const Rows rows{{1, 0}, {1, 0}, {w, w}};
        const V x = pivoted_least_squares(rows, V{1.0, 1.2, w * 3.0}, 2);
        EXPECT_NEAR(x[0], 1.1, 1e-14) << w;
        EXPECT_NEAR(x[0] + x[1], 3.0, 1e-12) << w;
    }
}

TEST(PivotedLeastSquares, ADampedRuleSolvesTheMarquardtSystemOverTheColumnsNotHeld) {
    // Columns of norms c0 = 5 and c2 = sqrt(1e4 + 1) (column 1 held, whatever it reads): the damped fit solves
    // (A^T A + mu diag(c^2)) x = A^T b over columns 0 and 2, here by Cramer's rule on the 2x2 system.
    const Rows rows{{3, 7, 100}, {4, -2, 1}};
    const V b{1.0, 2.0};
    const std::vector<bool> held{false, true, false};
    for (double mu : {0.0, 1e-3, 1.0, 50.0}) {
        const PivotedFitRule rule{.unresolved = 1e-13, .relative_cut = true, .sort_rows = false,
                                  .underflow_safe_norm = false, .refinements = 0, .damping = mu};
        const V x = pivoted_least_squares(rows, b, 3, rule, held);
        const double a00 = 25.0 * (1.0 + mu), a02 = 304.0, a22 = 10001.0 * (1.0 + mu);
        const double g0 = 11.0, g2 = 102.0;
        const double det = a00 * a22 - a02 * a02;
        EXPECT_NEAR(x[0], (g0 * a22 - a02 * g2) / det, 1e-13) << mu;
        EXPECT_NEAR(x[2], (a00 * g2 - a02 * g0) / det, 1e-15) << mu;
        EXPECT_EQ(x[1], 0.0) << mu;
    }
}

}  // namespace
}  // namespace zadezozad::maths
