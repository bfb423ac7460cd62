#include "maths/stacked_least_squares_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zadezozad::maths {
namespace {

using Rows = std::vector<std::vector<double>>;

TEST(StackedLeastSquaresColumns, EachTargetsFitAndTheSmoothingsLimitWhereOnlyItReads) {
    // x0 and x1 are read by one row each, x2 by the secondary row alone (x0 - 2 x1 + x2 = 0): each unit target's
    // fit moves x2 as that row asks, at every weight down to one whose rows underflow; at weight 0 x2 does not move.
    const Rows primary{{1, 0, 0}, {0, 1, 0}};
    const Rows secondary{{1, -2, 1}};
    const Rows targets{{1, 0}, {0, 1}};
    for (double w : {1.0, 1e-12, 1e-30, 1e-200, 5e-324}) {
        const Rows x = stacked_least_squares_columns(primary, targets, secondary, w, 3);
        ASSERT_EQ(x.size(), 2u);
        EXPECT_NEAR(x[0][0], 1.0, 1e-15) << w;
        EXPECT_NEAR(x[0][2], -1.0, 1e-15) << w;
        EXPECT_NEAR(x[1][1], 1.0, 1e-15) << w;
        EXPECT_NEAR(x[1][2], 2.0, 1e-15) << w;
    }
    const Rows none = stacked_least_squares_columns(primary, targets, secondary, 0.0, 3);
    EXPECT_EQ(none[0][2], 0.0);
    EXPECT_EQ(none[1][2], 0.0);
}

TEST(StackedLeastSquaresColumns, RowsManyDecadesApartKeepTheirOwnAccuracy) {
    // A row at weight 1 and one at 1e-8 on nearly the same columns: their normal matrix squares a condition of
    // 1e12 past double precision, while the rows themselves give each unit target's fit, A^-1 e, to round-off
    // of the condition.
    const double w = 1e-8;
    const Rows primary{{1, 1}, {w, w * (1 + 1e-4)}};
    const Rows x = stacked_least_squares_columns(primary, Rows{{1, 0}, {0, 1}}, {}, 0.0, 2);
    const long double det = (long double)primary[1][1] - (long double)primary[1][0];
    const double exact[2][2] = {{static_cast<double>(primary[1][1] / det), static_cast<double>(-primary[1][0] / det)},
                                {static_cast<double>(-1.0L / det), static_cast<double>(1.0L / det)}};
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_NEAR(x[t][0], exact[t][0], 1e-8 * std::fabs(exact[t][0])) << t;
        EXPECT_NEAR(x[t][1], exact[t][1], 1e-8 * std::fabs(exact[t][1])) << t;
    }
}

TEST(StackedLeastSquaresColumns, ALightRowsColumnKeepsItsOwnDigitsBesideHeavyRows) {
    // x0 read by a row at weight 1 and one at weight w, x1 + x2 by a row at weight 1, x1 - x2 by the smoothing
    // alone (x0 - 2 x1 + x2 = 0). The light row's column (its target w, as a calibration weighs it) is
    // x0 = w^2 / (1 + w^2), x1 = -x2 = x0 / 3 as the smoothing shrinks: some 2 log10(1/w) decades below the heavy
    // rows' columns, it must still hold its own digits rather than their round-off.
    for (double w : {1e-6, 1e-9, 1e-12}) {
        for (double s : {1e-8, 1e-12, 1e-30, 5e-324}) {
            const Rows primary{{1, 0, 0}, {w, 0, 0}, {0, 1, 1}};
            const Rows x = stacked_least_squares_columns(primary, Rows{{1, 0, 0}, {0, w, 0}, {0, 0, 1}},
                                                         Rows{{1, -2, 1}}, s, 3);
            const long double x0 = static_cast<long double>(w) * w / (1 + static_cast<long double>(w) * w);
            const long double light[3] = {x0, x0 / 3, -x0 / 3};
            for (std::size_t j = 0; j < 3; ++j) {
                EXPECT_NEAR(static_cast<double>(x[1][j] / x0), static_cast<double>(light[j] / x0), 1e-14)
                    << "w " << w << " s " << s << " j " << j;
            }
            // The heavy rows' columns: x0 = 1 / (1 + w^2), and x1 + x2 = 1 split by the smoothing.
            EXPECT_NEAR(x[0][0], 1.0 / (1.0 + w * w), 1e-15);
            EXPECT_NEAR(x[2][1] + x[2][2], 1.0, 1e-15);
        }
    }
}

}  // namespace
}  // namespace zadezozad::maths
