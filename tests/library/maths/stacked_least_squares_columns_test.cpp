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

TEST(StackedLeastSquaresColumns, EachColumnTakesThePullOfADirectionThePrimaryRowsReadBelowTheCut) {
    // The primary rows read x0 + x1 alike and x1 apart from it only at eps, below the cut; the secondary rows hold
    // x1 - x2 and x2. The fit to targets b moves x1 by eps (b2 - b1) / (eps^2 + w^2) and x0 + x1 to
    // (b1 + b2 - eps x1) / 2: each column is that map's, not the secondary rows' own x1 = 0.
    const double eps = (1 + 5e-13) - 1;  // as the row holds it
    const double w = 1e-5;
    const std::vector<std::vector<double>> primary{{1, 1, 0}, {1, 1 + 5e-13, 0}};
    const std::vector<std::vector<double>> secondary{{0, 1, -1}, {0, 0, 1}};
    const std::vector<double> targets{1.0, 1.0};
    const auto x = stacked_least_squares_responses(primary, targets, secondary, w, 3);
    for (std::size_t l = 0; l < 2; ++l) {
        const double b1 = l == 0 ? 1.0 : 0.0;
        const double b2 = 1.0 - b1;
        const double x1 = eps * (b2 - b1) / (eps * eps + w * w);
        EXPECT_NEAR(x[1][l], x1, 1e-9 * std::fabs(x1)) << l;
        EXPECT_NEAR(x[2][l], x1 / 2, 1e-9 * std::fabs(x1)) << l;
        EXPECT_NEAR(x[0][l] + x[1][l], (b1 + b2 - eps * x1) / 2, 1e-9) << l;
    }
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
    // Every light weight, whichever solve settles it (measured where the rows' condition allows, double-double
    // where it does not), holds each column within 1e-9 of its largest entry. A third unknown only the smoothing
    // reads (x0 - 2 x1 + x2 = 0) splits the unknowns: the rows the light column is then solved from are computed
    // ones, whose round-off times the heavy rows' residuals no refinement removes.
    for (double w : {1e-2, 1e-3, 3e-4, 1e-4, 3e-5, 1e-5, 3e-6, 1e-6, 1e-7}) {
        const Rows x = columns({{1, 1}, {1, 1}, {w, -w}}, {1, 1, w}, {}, 0.0, 2);
        for (std::size_t t = 0; t < 2; ++t) {
            EXPECT_NEAR(x[t][0], 0.25, 0.25e-9) << w;
            EXPECT_NEAR(x[t][1], 0.25, 0.25e-9) << w;
        }
        EXPECT_NEAR(x[2][0], 0.5, 0.5e-9) << w;
        EXPECT_NEAR(x[2][1], -0.5, 0.5e-9) << w;
        for (double s : {1e-2, 1e-9}) {
            const Rows split = columns({{1, 1, 0}, {1, 1, 0}, {w, -w, 0}}, {1, 1, w}, Rows{{1, -2, 1}}, s, 3);
            for (std::size_t t = 0; t < 2; ++t) {
                for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(split[t][j], 0.25, 0.25e-9) << w << " " << s;
            }
            EXPECT_NEAR(split[2][0], 0.5, 1.5e-9) << w << " " << s;
            EXPECT_NEAR(split[2][1], -0.5, 1.5e-9) << w << " " << s;
            EXPECT_NEAR(split[2][2], -1.5, 1.5e-9) << w << " " << s;
        }
    }
}

// Each unit target's fit from the normal equations A^T A + weight^2 B^T B
// formed and solved (Gaussian elimination, partial pivoting) in quadruple
// precision: some 34 digits less the square of the rows' condition.
Rows quad_normal_columns(const Rows& primary, const std::vector<double>& targets, const Rows& secondary,
                         double weight, std::size_t n) {
    using Quad = __float128;
    const auto size = [](Quad v) { return std::fabs(static_cast<double>(v)); };
    std::vector<std::vector<Quad>> normal(n, std::vector<Quad>(n, 0));
    const Quad w = weight;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            for (const auto& row : primary) normal[a][b] += static_cast<Quad>(row[a]) * row[b];
            for (const auto& row : secondary) normal[a][b] += w * w * row[a] * row[b];
        }
    }
    Rows x(targets.size(), std::vector<double>(n));
    for (std::size_t t = 0; t < targets.size(); ++t) {
        std::vector<std::vector<Quad>> m = normal;
        for (std::size_t a = 0; a < n; ++a) m[a].push_back(static_cast<Quad>(primary[t][a]) * targets[t]);
        for (std::size_t c = 0; c < n; ++c) {
            std::size_t best = c;
            for (std::size_t r = c + 1; r < n; ++r) best = size(m[r][c]) > size(m[best][c]) ? r : best;
            std::swap(m[c], m[best]);
            for (std::size_t r = c + 1; r < n; ++r) {
                const Quad f = m[r][c] / m[c][c];
                for (std::size_t k = c; k <= n; ++k) m[r][k] -= f * m[c][k];
            }
        }
        std::vector<Quad> y(n);
        for (std::size_t c = n; c-- > 0;) {
            Quad v = m[c][n];
            for (std::size_t k = c + 1; k < n; ++k) v -= m[c][k] * y[k];
            y[c] = v / m[c][c];
        }
        for (std::size_t j = 0; j < n; ++j) x[t][j] = static_cast<double>(y[j]);
    }
    return x;
}

TEST(StackedLeastSquaresColumns, RowsManyDecadesApartHoldEveryColumnToItsLargestEntry) {
    // Rows weighted over up to eight decades (each row's target its weight, as a calibration weighs it), some read
    // twice with targets that disagree, with second-difference smoothing: whichever solve settles them, every
    // column must be within 1e-9 of its largest entry of the fit, however light its row. Rows this far apart
    // reach from the cheapest solve (rows of a few decades) through the measured one to double-double.
    const std::size_t n = 6;
    unsigned state = 11;
    const auto uniform = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 100001) / 100000.0;
    };
    Rows secondary;
    for (std::size_t j = 0; j + 2 < n; ++j) {
        std::vector<double> row(n, 0.0);
        row[j] = 1.0;
        row[j + 1] = -2.0;
        row[j + 2] = 1.0;
        secondary.push_back(row);
    }
    for (double decades : {0.0, 2.0, 4.0, 6.0, 8.0}) {
        for (double s : {1e-2, 1e-6}) {
            for (int draw = 0; draw < 4; ++draw) {
                Rows primary;
                std::vector<double> targets;
                for (std::size_t i = 0; i < n + 2; ++i) {
                    // A row reads the unknowns up to its own (a par rate's discount factors), the last two again.
                    const std::size_t end = i < n ? i : n - 1 - (i - n);
                    const double w = std::pow(10.0, -decades * uniform());
                    std::vector<double> row(n, 0.0);
                    for (std::size_t j = 0; j <= end; ++j) row[j] = w * (0.5 + uniform()) * (j == end ? 4.0 : 1.0);
                    primary.push_back(row);
                    targets.push_back(w);
                }
                const Rows x = columns(primary, targets, secondary, s, n);
                const Rows reference = quad_normal_columns(primary, targets, secondary, s, n);
                for (std::size_t t = 0; t < targets.size(); ++t) {
                    double largest = 0.0;
                    for (double v : reference[t]) largest = std::max(largest, std::fabs(v));
                    for (std::size_t j = 0; j < n; ++j) {
                        EXPECT_NEAR(x[t][j], reference[t][j], 1e-9 * largest)
                            << "decades " << decades << " s " << s << " draw " << draw << " t " << t << " j " << j;
                    }
                }
            }
        }
    }
}

TEST(StackedLeastSquaresColumns, ACalibrationsLightRowBesideHeavyResidualsAndASmoothedDirectionKeepsItsColumn) {
    // A calibration's weighted rows (two short quotes disagreeing with heavy weights, a light 1e-5 quote, a pillar no
    // quote ends on) and its second-difference smoothing at 2.6e-10: the light quote's column is some 4e-8 at its
    // largest, and the heavy rows' residuals times the round-off of rows computed in double would move it by its own
    // size.
    const Rows primary{
        {-0.32443205406123315, 0, 0, 0, 0, 0},
        {-0.39919137367111335, 0, 0, 0, 0, 0},
        {-1.4539610680225072, -0.12608178290680583, 0, 0, 0, 0},
        {-1.8343348079762445e-07, -5.2039511114963078e-06, 0, 0, 0, 0},
        {-6.8173099452901745e-07, -3.2133796668004082e-06, -3.4385120443488643e-06, -3.3269993015850195e-05, 0, 0},
        {-3.6816231381562148e-06, -1.6582427993156779e-05, -1.7032037499396613e-05, -1.8830702259736963e-05,
         -0.00013706701315251821, 0},
        {-1.5864065828613732e-12, -7.3773235419133393e-12, -7.5806959288760681e-12, -8.2805105987421218e-12,
         -1.0113156685755154e-11, -5.6155169357918924e-11}};
    const std::vector<double> targets{0.16551123918980867, 0.20647869448264075, 1, 1.0139512837240401e-05,
                                      0.0002406191408564937, 0.0015485004203886039, 1.0000000000000001e-09};
    const Rows secondary{{-1.9210526315789476, 0.99050203527815472, -0.22121212121212119, 0, 0, 0},
                         {0, -0.49525101763907736, 0.44242424242424239, -0.14241123683183768, 0, 0},
                         {0, 0, -0.22121212121212119, 0.28482247366367536, -0.09980858627290129, 0},
                         {0, 0, 0, -0.14241123683183768, 0.19961717254580258, -0.06656939631588546}};
    const double s = 2.5786721343197116e-10;
    const Rows x = columns(primary, targets, secondary, s, 6);
    const Rows reference = quad_normal_columns(primary, targets, secondary, s, 6);
    for (std::size_t t = 0; t < targets.size(); ++t) {
        double largest = 0.0;
        for (double v : reference[t]) largest = std::max(largest, std::fabs(v));
        for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(x[t][j], reference[t][j], 1e-9 * largest) << t << " " << j;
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
