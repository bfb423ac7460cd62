#include "maths/stacked_least_squares_columns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zadezozad::maths {
namespace {

using Rows = std::vector<std::vector<double>>;

// The fits to targets[l] e_l (one target per primary row), by target: x[l][j]
// is unknown j of target l's fit.
Rows columns(const Rows& primary, const std::vector<double>& targets, const Rows& secondary, double weight,
             std::size_t n) {
    const Rows by_unknown = stacked_least_squares_responses(primary, targets, secondary, weight, n);
    Rows x(targets.size(), std::vector<double>(n));
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t l = 0; l < targets.size(); ++l) x[l][j] = by_unknown[j][l];
    }
    return x;
}

TEST(StackedLeastSquaresColumns, EachTargetsFitAndTheSmoothingsLimitWhereOnlyItReads) {
    // x0 and x1 are read by one row each, x2 by the secondary row alone (x0 - 2 x1 + x2 = 0): each unit target's
    // fit moves x2 as that row asks, at every weight down to one whose rows underflow; at weight 0 x2 does not move.
    const Rows primary{{1, 0, 0}, {0, 1, 0}};
    const Rows secondary{{1, -2, 1}};
    const std::vector<double> targets{1, 1};
    for (double w : {1.0, 1e-12, 1e-30, 1e-200, 5e-324}) {
        const Rows x = columns(primary, targets, secondary, w, 3);
        ASSERT_EQ(x.size(), 2u);
        EXPECT_NEAR(x[0][0], 1.0, 1e-15) << w;
        EXPECT_NEAR(x[0][2], -1.0, 1e-15) << w;
        EXPECT_NEAR(x[1][1], 1.0, 1e-15) << w;
        EXPECT_NEAR(x[1][2], 2.0, 1e-15) << w;
    }
    const Rows none = columns(primary, targets, secondary, 0.0, 3);
    EXPECT_EQ(none[0][2], 0.0);
    EXPECT_EQ(none[1][2], 0.0);
}

TEST(StackedLeastSquaresColumns, RowsManyDecadesApartKeepTheirOwnAccuracy) {
    // A row at weight 1 and one at 1e-8 on nearly the same columns: their normal matrix squares a condition of
    // 1e12 past double precision, while the rows themselves give each unit target's fit, A^-1 e, to round-off
    // of the condition.
    const double w = 1e-8;
    const Rows primary{{1, 1}, {w, w * (1 + 1e-4)}};
    const Rows x = columns(primary, {1, 1}, {}, 0.0, 2);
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
            const Rows x = columns(primary, {1, w, 1}, Rows{{1, -2, 1}}, s, 3);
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

TEST(StackedLeastSquaresColumns, HeavyRowsLeavingResidualsBesideALightRowsDirectionKeepItsDigits) {
    // Two heavy rows read x0 + x1 with targets that disagree, a light row alone reads x0 - x1. Each heavy target's
    // column is x = (1/4, 1/4) and the light row's (its target w) is (1/2, -1/2): the heavy rows' round-off in the
    // light direction, times their residual of 1/2, would move x0 - x1 by some eps / w^2 in double precision.
    for (double w : {1e-3, 1e-6, 1e-8}) {
        const Rows primary{{1, 1}, {1, 1}, {w, -w}};
        const Rows x = columns(primary, {1, 1, w}, {}, 0.0, 2);
        for (std::size_t t = 0; t < 2; ++t) {
            EXPECT_NEAR(x[t][0], 0.25, 1e-15) << w;
            EXPECT_NEAR(x[t][1], 0.25, 1e-15) << w;
        }
        EXPECT_NEAR(x[2][0], 0.5, 1e-15) << w;
        EXPECT_NEAR(x[2][1], -0.5, 1e-15) << w;
    }
}

TEST(StackedLeastSquaresColumns, RowsOfOneScaleMatchTheirNormalEquationsInExtendedPrecision) {
    // Nine rows of one scale on five unknowns with a smoothing at 1e-2 (and one that underflows): well conditioned,
    // so the normal equations in long double are a reference to some eighteen digits.
    Rows primary(9, std::vector<double>(5));
    unsigned state = 7;
    for (auto& row : primary) {
        for (double& entry : row) {
            state = state * 1103515245u + 12345u;
            entry = static_cast<double>((state >> 8) % 2001) / 1000.0 - 1.0;
        }
    }
    const Rows secondary{{1, -2, 1, 0, 0}, {0, 1, -2, 1, 0}, {0, 0, 1, -2, 1}};
    std::vector<double> targets(9);
    for (std::size_t i = 0; i < 9; ++i) targets[i] = 1.0 + 0.1 * static_cast<double>(i);
    for (double s : {1e-2, 5e-324}) {
        const Rows x = columns(primary, targets, secondary, s, 5);
        const long double s2 = s == 1e-2 ? 1e-4L : 0.0L;
        for (std::size_t t = 0; t < 9; ++t) {
            // N y = A^T b by Gaussian elimination with partial pivoting.
            long double n[5][6] = {};
            for (std::size_t a = 0; a < 5; ++a) {
                for (std::size_t b = 0; b < 5; ++b) {
                    for (const auto& row : primary) n[a][b] += static_cast<long double>(row[a]) * row[b];
                    for (const auto& row : secondary) n[a][b] += s2 * row[a] * row[b];
                }
                n[a][5] = static_cast<long double>(primary[t][a]) * targets[t];
            }
            for (std::size_t c = 0; c < 5; ++c) {
                std::size_t best = c;
                for (std::size_t r = c + 1; r < 5; ++r) best = std::fabs(n[r][c]) > std::fabs(n[best][c]) ? r : best;
                std::swap(n[c], n[best]);
                for (std::size_t r = c + 1; r < 5; ++r) {
                    const long double f = n[r][c] / n[c][c];
                    for (std::size_t k = c; k < 6; ++k) n[r][k] -= f * n[c][k];
                }
            }
            long double y[5];
            for (std::size_t c = 5; c-- > 0;) {
                long double v = n[c][5];
                for (std::size_t k = c + 1; k < 5; ++k) v -= n[c][k] * y[k];
                y[c] = v / n[c][c];
            }
            long double largest = 0.0L;
            for (long double v : y) largest = std::max(largest, std::fabs(v));
            for (std::size_t j = 0; j < 5; ++j) {
                EXPECT_NEAR(x[t][j], static_cast<double>(y[j]), 1e-13 * static_cast<double>(largest))
                    << "s " << s << " t " << t << " j " << j;
            }
        }
    }
}

}  // namespace
}  // namespace zadezozad::maths
