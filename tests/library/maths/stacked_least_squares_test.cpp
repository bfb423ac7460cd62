#include "maths/stacked_least_squares.hpp"

#include <gtest/gtest.h>

#include "maths/pivoted_least_squares.hpp"
#include "maths/stacked_least_squares_columns.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace zadezozad::maths {
namespace {

using Rows = std::vector<std::vector<double>>;
using V = std::vector<double>;

TEST(StackedLeastSquares, UsesTheWeightGivenWhereThePrimaryRowsFixEveryDirection) {
    // min (x0 - 1)^2 + (x1 - 2)^2 + w^2 (x0 - x1)^2: x0 - x1 = -1 / (1 + 2 w^2), x0 + x1 = 3.
    const Rows primary{{1, 0}, {0, 1}};
    const Rows secondary{{1, -1}};
    for (double w : {1e3, 1.0, 1e-3, 1e-9, 1e-200, 5e-324}) {
        const V x = stacked_least_squares(primary, V{1, 2}, secondary, V{0}, w, 2);
        EXPECT_NEAR(x[0] + x[1], 3.0, 1e-14) << w;
        EXPECT_NEAR(x[0] - x[1], -1.0 / (1.0 + 2.0 * w * w), 1e-14) << w;
    }
}

// Four primary rows reading five unknowns, and secondary rows (second
// differences) that leave them the straight lines x_k = a + c k alone: at a
// weight far beyond the primary rows, a fit is the primary rows' own on those
// lines, solved here from its two unknowns' normal equations.
struct LineHeldBySecondaryRows {
    Rows primary{{1, 0.5, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 0, 0.3, 1, 0}, {0, 0, 0, 0.2, 1}};
    Rows secondary{{1, -2, 1, 0, 0}, {0, 1, -2, 1, 0}, {0, 0, 1, -2, 1}};

    // The primary rows' fit to b over the lines.
    V on_the_line(const V& b) const {
        long double n00 = 0, n01 = 0, n11 = 0, g0 = 0, g1 = 0;
        for (std::size_t i = 0; i < primary.size(); ++i) {
            long double m0 = 0, m1 = 0;
            for (std::size_t k = 0; k < 5; ++k) {
                m0 += primary[i][k];
                m1 += primary[i][k] * static_cast<long double>(k);
            }
            n00 += m0 * m0;
            n01 += m0 * m1;
            n11 += m1 * m1;
            g0 += m0 * b[i];
            g1 += m1 * b[i];
        }
        const long double det = n00 * n11 - n01 * n01;
        const long double a = (g0 * n11 - g1 * n01) / det;
        const long double c = (n00 * g1 - n01 * g0) / det;
        V x(5);
        for (std::size_t k = 0; k < 5; ++k) x[k] = static_cast<double>(a + c * static_cast<long double>(k));
        return x;
    }
};

TEST(StackedLeastSquares, SecondaryRowsFarHeavierThanThePrimaryLeaveThemTheDirectionsTheyDoNotHold) {
    // However heavy, the secondary rows hold only what they read: the primary rows still place the line, and each
    // response to one primary row's target is that row's fit on the line, not the zero a swamped solve would give.
    const LineHeldBySecondaryRows rows;
    const V b{1, 2, -1, 0.5};
    const V line = rows.on_the_line(b);
    const V targets{1, 1, 1, 1};
    for (double w : {1e8, 1e20, 1e150, 1e300}) {
        const V x = stacked_least_squares(rows.primary, b, rows.secondary, V{0, 0, 0}, w, 5);
        for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(x[k], line[k], 1e-12) << w << " " << k;
        const Rows responses = stacked_least_squares_responses(rows.primary, targets, rows.secondary, w, 5);
        for (std::size_t l = 0; l < 4; ++l) {
            V unit(4, 0.0);
            unit[l] = 1.0;
            const V own = rows.on_the_line(unit);
            for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(responses[k][l], own[k], 1e-12) << w << " " << l;
        }
    }
}

TEST(StackedLeastSquares, ADirectionOnlyTheSecondaryRowsReadIsFixedByThemAtAnyWeight) {
    // One primary row fixes x0 + x1 = 2 with a residual the other primary row leaves (x0 + x1 = 2.2 against it);
    // only the secondary row reads x0 - x1 (wanting 0.5). At any weight, down to one whose square underflows, the
    // split follows the secondary row, and the primary fit is untouched.
    const Rows primary{{1, 1}, {1, 1}};
    const Rows secondary{{1, -1}};
    for (double w : {1.0, 1e-8, 1e-20, 1e-200, 5e-324}) {
        const V x = stacked_least_squares(primary, V{2.0, 2.2}, secondary, V{0.5}, w, 2);
        EXPECT_NEAR(x[0] + x[1], 2.1, 1e-14) << w;
        EXPECT_NEAR(x[0] - x[1], 0.5, 1e-14) << w;
    }
    // A weight of 0 leaves the secondary rows out: the primary fit alone, the split not read from them.
    const V none = stacked_least_squares(primary, V{2.0, 2.2}, secondary, V{0.5}, 0.0, 2);
    EXPECT_NEAR(none[0] + none[1], 2.1, 1e-15);
    EXPECT_GT(std::fabs(none[0] - none[1] - 0.5), 0.1);
}

TEST(StackedLeastSquares, PrimaryRowsThatDisagreePullADirectionTheyReadBelowTheCut) {
    // Two primary rows that disagree (s = x0 + x1 wants 1 and 2) read x1 apart from s only at eps = 5e-13 of their
    // size, below the cut, so x1 is left to the secondary rows (x1 - x2 and x2, whose best x2 is x1 / 2). Their
    // residual still pulls x1: the optimum has x1 = eps / (eps^2 + w^2), s = (3 - eps x1) / 2, where the secondary
    // rows' own fit would leave x1 at 0 (5e-3 off at w = 1e-5).
    const double eps = (1 + 5e-13) - 1;  // as the row holds it
    const Rows primary{{1, 1, 0}, {1, 1 + 5e-13, 0}};
    const Rows secondary{{0, 1, -1}, {0, 0, 1}};
    for (double w : {1e-5, 1e-6}) {
        const double x1 = eps / (eps * eps + w * w);
        const V x = stacked_least_squares(primary, V{1, 2}, secondary, V{0, 0}, w, 3);
        EXPECT_NEAR(x[1], x1, 1e-9 * x1) << w;
        EXPECT_NEAR(x[2], x1 / 2, 1e-9 * x1) << w;
        EXPECT_NEAR(x[0] + x[1], (3 - eps * x1) / 2, 1e-14) << w;
    }
    // Where the primary rows' read of that direction is no longer small beside the weighted secondary rows', the
    // optimum runs off with 1 / eps as the weight shrinks; the direction is the secondary rows' alone, as in the
    // weight's limit, and the fit stays where they hold it.
    for (double w : {1e-20, 1e-200}) {
        const V x = stacked_least_squares(primary, V{1, 2}, secondary, V{0, 0}, w, 3);
        EXPECT_NEAR(x[0], 1.5, 1e-12) << w;
        EXPECT_NEAR(x[1], 0.0, 1e-12) << w;
        EXPECT_NEAR(x[2], 0.0, 1e-12) << w;
    }
}

// Primary rows eleven decades apart: three heavy rows that disagree over x0 and x1 alone, a light row (at 1e-11)
// that alone reads x2 beside them, and a heavy row over every unknown that fixes one combination of x3 and x4;
// second differences, at a weight far below the primary rows, fix the one direction the primary rows leave. Each
// row reads the directions it reads exactly and no others, so the fit is the rows' own to their last digit: the
// heavy rows' fit of x0 and x1, the light row solved for x2 and the last row for x3 (x4 held), then the free
// direction placed by the secondary rows, each in long double.
struct LightRowBesideHeavyResiduals {
    static constexpr double kLight = 1e-11;
    Rows primary{{1.0, 0.5, 0, 0, 0},
                 {0.25, 1.0, 0, 0, 0},
                 {1.0, -1.0, 0, 0, 0},
                 {0.3 * kLight, -0.2 * kLight, kLight, 0, 0},
                 {0.1, -0.2, 0.3, -0.5, 0.01}};
    V b{1e-3, -2e-3, 1.5e-3, 1e-2 * kLight, 0.0};
    Rows secondary{{1, -2, 1, 0, 0}, {0, 1, -2, 1, 0}, {0, 0, 1, -2, 1}};
    V c{0.0, 1e-3, -2e-3};

    std::vector<long double> fit() const {
        using L = long double;
        const auto a = [&](std::size_t i, std::size_t j) { return static_cast<L>(primary[i][j]); };
        L n00 = 0, n01 = 0, n11 = 0, g0 = 0, g1 = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            n00 += a(i, 0) * a(i, 0);
            n01 += a(i, 0) * a(i, 1);
            n11 += a(i, 1) * a(i, 1);
            g0 += a(i, 0) * b[i];
            g1 += a(i, 1) * b[i];
        }
        const L det = n00 * n11 - n01 * n01;
        std::vector<L> x(5, 0);
        x[0] = (g0 * n11 - g1 * n01) / det;
        x[1] = (n00 * g1 - n01 * g0) / det;
        x[2] = (b[3] - a(3, 0) * x[0] - a(3, 1) * x[1]) / a(3, 2);
        x[3] = (b[4] - a(4, 0) * x[0] - a(4, 1) * x[1] - a(4, 2) * x[2]) / a(4, 3);
        // Along (0, 0, 0, -a44, a43), which no primary row reads, the secondary rows' own fit.
        const std::vector<L> free{0, 0, 0, -a(4, 4), a(4, 3)};
        L along = 0, size = 0;
        for (std::size_t i = 0; i < secondary.size(); ++i) {
            L read = 0, miss = c[i];
            for (std::size_t j = 0; j < 5; ++j) {
                read += static_cast<L>(secondary[i][j]) * free[j];
                miss -= static_cast<L>(secondary[i][j]) * x[j];
            }
            along += read * miss;
            size += read * read;
        }
        for (std::size_t j = 0; j < 5; ++j) x[j] += along / size * free[j];
        return x;
    }
};

TEST(StackedLeastSquares, ALightRowAloneReadingADirectionPlacesItBesideHeavyRowsThatDisagree) {
    // Turned onto the primary rows' own basis, the heavy rows read x2 by their round-off, and their residual then
    // moved it by some 1e5 times its size. What is left is the turned factors' own tilt (a unit of round-off)
    // carrying the heavy rows' gradient, at the round-off of the fit's own digits, onto x2: some 1e-9 of it.
    const LightRowBesideHeavyResiduals rows;
    const std::vector<long double> reference = rows.fit();
    for (double w : {1e-150, 1e-250, 5e-324}) {
        const V x = stacked_least_squares(rows.primary, rows.b, rows.secondary, rows.c, w, 5);
        for (std::size_t k = 0; k < 5; ++k) {
            const double want = static_cast<double>(reference[k]);
            EXPECT_NEAR(x[k], want, 1e-8 * std::fabs(want)) << w << " " << k;
        }
    }
}

TEST(StackedLeastSquares, SaysAFitIsWellResolvedOnlyWhereNoDirectionIsReadFaintly) {
    // The same fit as the overload without the flag, bit for bit; the flag set where every direction of the rows
    // stacked as they stand is read far above round-off, and cleared where the primary rows read one only at 5e-13
    // and the weighted secondary rows hold it no better.
    const Rows secondary{{1, -2, 1}};
    const auto read = [&](const Rows& primary, double w) {
        bool well_resolved = false;
        const V x = stacked_least_squares(primary, V{1, 2, 3}, secondary, V{0}, w, 3, well_resolved);
        EXPECT_EQ(x, stacked_least_squares(primary, V{1, 2, 3}, secondary, V{0}, w, 3)) << w;
        return well_resolved;
    };
    const Rows faint{{1, 1, 0}, {1, 1 + 5e-13, 0}, {0, 0, 1}};
    EXPECT_TRUE(read(Rows{{1, 1, 0}, {1, -1, 0}, {0, 0, 1}}, 1e-9));
    EXPECT_TRUE(read(faint, 1e-3));
    EXPECT_FALSE(read(faint, 1e-9));
    EXPECT_FALSE(read(faint, 1e-200));
}

TEST(StackedLeastSquares, AFitIsTheSameWhateverFitsTheThreadSolvedBefore) {
    // A thread keeps the buffers of its finished fits for the next: fits of every route and of different shapes,
    // one after another on one thread, each give what that fit gives alone on a fresh thread, to the bit.
    struct Case {
        Rows primary;
        V b;
        Rows secondary;
        V c;
        double w;
        std::size_t n;
    };
    Rows wide_primary;
    Rows wide_secondary;
    V wide_b;
    for (std::size_t i = 0; i < 6; ++i) {
        V row(9, 0.0);
        for (std::size_t j = 0; j <= i + 1; ++j) row[j] = 1.0 / (1.0 + static_cast<double>(i + j));
        wide_primary.push_back(row);
        wide_b.push_back(0.01 * static_cast<double>(i + 1));
    }
    for (std::size_t j = 0; j + 2 < 9; ++j) {
        V row(9, 0.0);
        row[j] = -1.0;
        row[j + 1] = 2.0;
        row[j + 2] = -1.0;
        wide_secondary.push_back(row);
    }
    const V wide_c(wide_secondary.size(), 0.0);
    const double eps = (1 + 5e-13) - 1;
    const std::vector<Case> cases{
        {wide_primary, wide_b, wide_secondary, wide_c, 1e-3, 9},                        // split: three unread unknowns
        {{{1, 0}, {0, 1}}, {1, 2}, {{1, -1}}, {0}, 1.0, 2},                             // whole
        {{{1, 1, 0}, {1, 1 + 5e-13, 0}}, {1, 2}, {{0, 1, -1}, {0, 0, 1}}, {0, 0}, 1e-5, 3},  // split, pulled
        {{{1, 1}, {1, 1}}, {2.0, 2.2}, {{1, -1}}, {0.5}, 0.0, 2},                       // primary rows alone
        {wide_primary, wide_b, wide_secondary, wide_c, 1e-9, 9},
        {{{1, 1}, {1, 1}}, {2.0, 2.2}, {{1, -1}}, {0.5}, 1e-8, 2},
    };
    ASSERT_GT(eps, 0.0);
    const auto solve = [](const Case& k) { return stacked_least_squares(k.primary, k.b, k.secondary, k.c, k.w, k.n); };
    std::vector<V> alone;
    for (const Case& k : cases) {
        V x;
        std::thread([&] { x = solve(k); }).join();
        alone.push_back(x);
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(solve(cases[i]), alone[i]) << i;
        for (std::size_t i = cases.size(); i-- > 0;) EXPECT_EQ(solve(cases[i]), alone[i]) << i;
    }
}

TEST(FirstUnresolvedUnknown, NamesTheFirstUnknownADirectionNeitherSetReadsMoves) {
    // Four unknowns: the primary rows read x0 alone (one of them many decades light); the secondary rows are the
    // second differences, which leave x1..x3 free along a straight line through x0. Straight lines have two
    // directions: x0 fixes one, so the tilt (0, 1, 2, 3) is free and x1 is the first unknown it moves.
    const Rows primary{{2.0, 0, 0, 0}, {1e-200, 0, 0, 0}};
    const Rows second_differences{{1, -2, 1, 0}, {0, 1, -2, 1}};
    EXPECT_EQ(first_unresolved_unknown(primary, second_differences, 4), std::optional<std::size_t>(1));
    // Without the secondary rows x1, x2 and x3 are all free; a primary row reading x3, however light, leaves the
    // two rows' straight line fixed.
    EXPECT_EQ(first_unresolved_unknown(primary, {}, 4), std::optional<std::size_t>(1));
    const Rows read_far{{2.0, 0, 0, 0}, {0, 0, 0, 1e-300}};
    EXPECT_EQ(first_unresolved_unknown(read_far, second_differences, 4), std::nullopt);
    // A row that reads a direction only to round-off of its own entries does not fix it.
    const Rows faint{{2.0, 0, 0, 0}, {1.0, 0, 0, 1e-17}};
    EXPECT_EQ(first_unresolved_unknown(faint, second_differences, 4), std::optional<std::size_t>(1));
    // No primary rows at all: the secondary rows alone.
    EXPECT_EQ(first_unresolved_unknown({}, Rows{{1, 0}, {0, 1}}, 2), std::nullopt);
}

TEST(FirstUnresolvedUnknown, ReadsEachSecondaryRowAtTheScaleOfItsOwnEntries) {
    // Two curves of ten monthly nodes each, smoothed by the second differences of their zero rates. Six quotes read
    // the first curve; one forward reads the second, which leaves one of the two straight lines its smoothing keeps
    // free. Eliminating the nodes no quote reads through the smoothing leaves rows that lie almost wholly in what
    // the quotes read (two keep 2e-4 of their size off it); read at the scale of that remainder, their round-off
    // would pass for the direction the forward leaves free.
    const std::size_t n = 20;
    Rows quotes(7, V(n, 0.0));
    const std::vector<std::vector<std::pair<std::size_t, double>>> reads{
        {{0, -8.396412907613458}, {1, -1.8253071538290124}},
        {{2, 3.59695011931573}, {3, 0.3996611243684156}, {5, -3.463729744526256}, {6, -0.5328814991578893}},
        {{0, 0.133188498444012}, {5, -1.5982619813281431}, {6, -0.3995654953320371}},
        {{5, 3.462781710420127}, {6, 0.5327356477569464}, {8, -3.3295977984808918}, {9, -0.6659195596961817}},
        {{0, 0.06840782352877872}, {8, 2.2916620882140886}, {9, -3.3177794411457695}},
        {{0, 0.034671272210994086}, {8, 7.307615978525059}, {9, -7.82768506168997}},
        {{10, 0.13185144927536235}, {12, -3.559989130434783}, {13, -0.39555434782608817}}};
    for (std::size_t i = 0; i < reads.size(); ++i) {
        for (const auto& [j, v] : reads[i]) quotes[i][j] = v;
    }
    Rows smoothing;
    for (std::size_t curve : {std::size_t{0}, std::size_t{10}}) {
        const auto tau = [](std::size_t j) { return 30.0 * static_cast<double>(j + 1) / 365.0; };
        for (std::size_t j = 0; j + 2 < 10; ++j) {
            V row(n, 0.0);
            row[curve + j] = -1.0 / tau(j);
            row[curve + j + 1] = 2.0 / tau(j + 1);
            row[curve + j + 2] = -1.0 / tau(j + 2);
            smoothing.push_back(row);
        }
    }
    ASSERT_EQ(first_unresolved_unknown(quotes, smoothing, n), std::optional<std::size_t>(10));
    for (double weight : {1e-2, 1e-4, 1e-8}) {
        std::optional<std::size_t> unresolved;
        stacked_least_squares(quotes, V(7, 1e-3), smoothing, V(smoothing.size(), 0.0), weight, n, unresolved);
        EXPECT_EQ(unresolved, std::optional<std::size_t>(10)) << weight;
    }
}

TEST(StackedLeastSquares, NamesADirectionNeitherSetReadsThoughTurningTheRowsLeavesRoundOffOnIt) {
    // Six unknowns: quotes on two curves, the second's (x4, x5) read only through their difference; the smoothing
    // rows read the first curve alone. So x4 + x5 is read by neither set. The split turns the smoothing rows into
    // the coordinates the quotes leave free, and one of them reaches that direction by 2e-16 of round-off: the fit
    // must still name x4, as the rows stacked whole do.
    const std::size_t n = 6;
    const std::vector<std::vector<std::pair<std::size_t, double>>> entries{
        {{0, -3.9710306845345245}},
        {{0, 0.04392815109710134}, {1, -1.9108745727239083}, {2, -0.08785630219420276}},
        {{0, 0.022516421507444682}, {2, 0.0337746322611669}, {3, -1.0582718108499003}},
        {{2, 3.9888784690850274}, {3, -3.9888784690850265}},
        {{2, 3.988878469085029}, {3, -3.9888784690850283}},
        {{0, 0.01139925975064076}, {2, 2.0417014197068064}, {3, -2.560367738360961}},
        {{0, 0.00774150413986695}, {2, 2.7019404632023933}, {3, -3.0541789015663396}},
        {{4, 4.040376532153661}, {5, -4.040376532153662}},
        {{0, -4.010989010989011}, {1, 4.010989010989011}, {2, -1.336996336996337}},
        {{1, -2.0054945054945055}, {2, 2.673992673992674}, {3, -1.0027472527472527}}};
    Rows quotes;
    Rows smoothing;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        V row(n, 0.0);
        for (const auto& [j, v] : entries[i]) row[j] = v;
        (i < 8 ? quotes : smoothing).push_back(row);
    }
    ASSERT_EQ(first_unresolved_unknown(quotes, smoothing, n), std::optional<std::size_t>(4));
    for (double weight : {1e-2, 1e-6}) {
        std::optional<std::size_t> unresolved;
        stacked_least_squares(quotes, V(8, 1e-3), smoothing, V(2, 0.0), weight, n, unresolved);
        EXPECT_EQ(unresolved, std::optional<std::size_t>(4)) << weight;
    }
}

TEST(StackedLeastSquares, AFinerStackedFitIsThePivotedFitOfTheStackedRowsWhateverFitRanBefore) {
    // Quotes 1e-8 apart on their first two unknowns, a smoothing at 1e-9: stacked, they read that direction
    // below the stacked fit's own cut and above round-off, so a finer fit goes on from its reduction.
    const Rows primary{{1, 1, 0, 0}, {1, 1 + 1e-8, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}};
    const Rows secondary{{1, -2, 1, 0}, {0, 1, -2, 1}};
    const V b{1e-3, 2e-3, -1e-3, 5e-4};
    const V c{1e-4, -3e-4};
    const double weight = 1e-9;
    const double cut = std::numeric_limits<double>::epsilon();
    Rows stacked = primary;
    V targets = b;
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        V row = secondary[i];
        for (double& x : row) x *= weight;
        stacked.push_back(row);
        targets.push_back(weight * c[i]);
    }
    const auto bits = [](const V& v) {
        std::vector<std::uint64_t> out;
        for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
        return out;
    };
    const auto expected = bits(pivoted_least_squares(stacked, targets, 4, PivotedFitRule{.unresolved = cut}));
    const auto finer = [&] { return bits(finer_stacked_fit(primary, b, secondary, c, weight, 4, cut)); };
    // Right after a fit of these very rows, again once that reduction is taken on, after a fit of the same rows
    // at another weight, and after a fit of other rows.
    stacked_least_squares(primary, b, secondary, c, weight, 4);
    EXPECT_EQ(finer(), expected);
    EXPECT_EQ(finer(), expected);
    stacked_least_squares(primary, b, secondary, c, 2 * weight, 4);
    EXPECT_EQ(finer(), expected);
    stacked_least_squares(Rows{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, b, secondary, c, weight, 4);
    EXPECT_EQ(finer(), expected);
}

}  // namespace
}  // namespace zadezozad::maths
