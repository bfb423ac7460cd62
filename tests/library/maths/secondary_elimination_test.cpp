#include "maths/secondary_elimination.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <optional>
#include <vector>

#include "maths/stacked_least_squares.hpp"
#include "maths/stacked_least_squares_columns.hpp"

namespace zadezozad::maths {
namespace {

using Rows = std::vector<std::vector<double>>;
using V = std::vector<double>;

// A weekly grid of n log discount factors smoothed by the second differences
// of their zero rates, and quotes that each read one or two neighbouring
// nodes, as rates read through local interpolation do: most nodes are read by
// no quote.
struct WeeklyGrid {
    std::size_t n = 40;
    Rows primary;
    V b;
    Rows secondary;
    V c;

    explicit WeeklyGrid(std::size_t nodes = 40) : n(nodes) {
        const std::vector<std::pair<std::size_t, double>> reads{{3, 0.25}, {9, 0.5}, {20, 1.0}, {30, 0.75}, {38, 0.4}};
        for (std::size_t i = 0; i < reads.size(); ++i) {
            V row(n, 0.0);
            const auto [node, share] = reads[i];
            row[node] = -share * static_cast<double>(node + 1) / 52.0;
            if (share < 1.0) row[node + 1] = -(1.0 - share) * static_cast<double>(node + 2) / 52.0;
            primary.push_back(row);
            b.push_back(-0.04 * static_cast<double>(node + 1) / 52.0 + 1e-3 * static_cast<double>(i % 2));
        }
        for (std::size_t j = 0; j + 2 < n; ++j) {
            V row(n, 0.0);
            for (std::size_t k = 0; k < 3; ++k) {
                row[j + k] = (k == 1 ? 2.0 : -1.0) * 52.0 / static_cast<double>(j + k + 1);
            }
            secondary.push_back(row);
            c.push_back(j % 5 == 0 ? 1e-4 : 0.0);
        }
    }
};

// min |A x - b|^2 + w^2 |B x - c|^2 through a column-pivoted Householder
// reduction of the rows stacked as they stand.
V stacked_reference(const Rows& a, const V& b, const Rows& s, const V& c, double w, std::size_t n) {
    Eigen::MatrixXd m(static_cast<Eigen::Index>(a.size() + s.size()), static_cast<Eigen::Index>(n));
    Eigen::VectorXd t(m.rows());
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < n; ++j) m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = a[i][j];
        t(static_cast<Eigen::Index>(i)) = b[i];
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto r = static_cast<Eigen::Index>(a.size() + i);
        for (std::size_t j = 0; j < n; ++j) m(r, static_cast<Eigen::Index>(j)) = w * s[i][j];
        t(r) = w * c[i];
    }
    const Eigen::VectorXd x = m.colPivHouseholderQr().solve(t);
    return V(x.data(), x.data() + x.size());
}

double largest(const V& x) {
    double big = 0.0;
    for (double v : x) big = std::max(big, std::fabs(v));
    return big;
}

TEST(SecondaryElimination, LeavesTheUnreadNodesAtTheirBestForAnyFitOfTheReadOnes) {
    // For any x over the read nodes, the unread ones it is expanded with minimise |B x - c| (B_U^T (B x - c) = 0),
    // and what is left of |B x - c|^2 is the reduced rows' own.
    const WeeklyGrid g;
    const auto e = SecondaryElimination::of(g.primary, g.secondary, g.c, g.n);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->read(), (std::vector<std::size_t>{3, 4, 9, 10, 20, 30, 31, 38, 39}));
    EXPECT_EQ(e->secondary_rows().size(), g.secondary.size() - (g.n - e->read().size()));
    for (double scale : {0.0, 1.0, -3.0}) {
        V read(e->read().size());
        for (std::size_t q = 0; q < read.size(); ++q) read[q] = scale * (0.01 * static_cast<double>(q) - 0.03);
        const V x = e->expand(read, true);
        V residual(g.secondary.size());
        V reach(g.secondary.size());  // what the residual's round-off scales with
        double whole = 0.0;
        for (std::size_t i = 0; i < g.secondary.size(); ++i) {
            for (std::size_t j = 0; j < g.n; ++j) {
                residual[i] += g.secondary[i][j] * x[j];
                reach[i] += std::fabs(g.secondary[i][j] * x[j]);
            }
            residual[i] -= g.c[i];
            reach[i] += std::fabs(g.c[i]);
            whole += residual[i] * residual[i];
        }
        for (std::size_t j = 0; j < g.n; ++j) {
            if (std::find(e->read().begin(), e->read().end(), j) != e->read().end()) continue;
            double gradient = 0.0;
            double size = 0.0;
            for (std::size_t i = 0; i < g.secondary.size(); ++i) {
                gradient += g.secondary[i][j] * residual[i];
                size += std::fabs(g.secondary[i][j]) * reach[i];
            }
            EXPECT_LE(std::fabs(gradient), 1e-12 * size + 1e-300) << scale << " node " << j;
        }
        double left = 0.0;
        for (std::size_t i = 0; i < e->secondary_rows().size(); ++i) {
            double r = -e->secondary_targets()[i];
            for (std::size_t q = 0; q < read.size(); ++q) r += e->secondary_rows()[i][q] * read[q];
            left += r * r;
        }
        EXPECT_NEAR(left, whole, 1e-12 * whole + 1e-30) << scale;
    }
}

TEST(SecondaryElimination, AFitAndItsResponsesAreTheWholeProblems) {
    // The fit and the responses to each quote, solved over the read nodes with the rest eliminated, against the
    // rows stacked as they stand and solved whole.
    const WeeklyGrid g;
    for (double w : {1e-1, 1e-3}) {
        const V x = stacked_least_squares(g.primary, g.b, g.secondary, g.c, w, g.n);
        const V ref = stacked_reference(g.primary, g.b, g.secondary, g.c, w, g.n);
        for (std::size_t j = 0; j < g.n; ++j) EXPECT_NEAR(x[j], ref[j], 1e-9 * largest(ref)) << w << " node " << j;

        const V targets(g.primary.size(), 1.0);
        const Rows responses = stacked_least_squares_responses(g.primary, targets, g.secondary, w, g.n);
        for (std::size_t l = 0; l < g.primary.size(); ++l) {
            V unit(g.primary.size(), 0.0);
            unit[l] = 1.0;
            const V column = stacked_reference(g.primary, unit, g.secondary, V(g.secondary.size(), 0.0), w, g.n);
            for (std::size_t j = 0; j < g.n; ++j) {
                EXPECT_NEAR(responses[j][l], column[j], 1e-9 * largest(column)) << w << " quote " << l << " node " << j;
            }
        }
    }
}

TEST(SecondaryElimination, TwoCurvesSideBySideAreTheWholeProblem) {
    // Two grids solved together, each smoothed on its own, with the second's quotes on other nodes and one quote
    // reading a node of each (a swap on a forward curve discounted on the other): the unread nodes of both are
    // eliminated through their own band, and the fit and the responses are still the whole problem's.
    const WeeklyGrid g;
    const std::size_t n = 2 * g.n;
    Rows primary;
    V b;
    for (std::size_t i = 0; i < g.primary.size(); ++i) {
        V first(n, 0.0);
        V second(n, 0.0);
        std::copy(g.primary[i].begin(), g.primary[i].end(), first.begin());
        // The second curve's quotes read the nodes the first's leave, mirrored.
        for (std::size_t j = 0; j < g.n; ++j) second[n - 1 - j] = g.primary[i][j];
        primary.push_back(first);
        primary.push_back(second);
        b.push_back(g.b[i]);
        b.push_back(0.9 * g.b[i]);
    }
    V across(n, 0.0);
    across[14] = -0.3;
    across[g.n + 24] = 0.7;
    primary.push_back(across);
    b.push_back(2e-3);
    Rows secondary;
    V c;
    for (std::size_t block : {std::size_t{0}, g.n}) {
        for (std::size_t i = 0; i < g.secondary.size(); ++i) {
            V row(n, 0.0);
            std::copy(g.secondary[i].begin(), g.secondary[i].end(), row.begin() + static_cast<std::ptrdiff_t>(block));
            secondary.push_back(row);
            c.push_back(block == 0 ? g.c[i] : -g.c[i]);
        }
    }
    const auto e = SecondaryElimination::of(primary, secondary, c, n);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->read().size(), 9u + 9u + 2u);
    for (double w : {1e-1, 1e-4}) {
        const V x = stacked_least_squares(primary, b, secondary, c, w, n);
        const V ref = stacked_reference(primary, b, secondary, c, w, n);
        for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(x[j], ref[j], 1e-9 * largest(ref)) << w << " node " << j;
        const Rows responses = stacked_least_squares_responses(primary, V(primary.size(), 1.0), secondary, w, n);
        for (std::size_t l = 0; l < primary.size(); ++l) {
            V unit(primary.size(), 0.0);
            unit[l] = 1.0;
            const V column = stacked_reference(primary, unit, secondary, V(secondary.size(), 0.0), w, n);
            for (std::size_t j = 0; j < n; ++j) {
                EXPECT_NEAR(responses[j][l], column[j], 1e-9 * largest(column)) << w << " quote " << l << " node " << j;
            }
        }
    }
}

TEST(SecondaryElimination, TheUnreadNodesKeepTheSmoothingsLimitAsTheWeightVanishes) {
    // Five quotes on nine read nodes leave four directions to the smoothing; at weights whose squares underflow
    // the fit is the limit, the same at every such weight.
    const WeeklyGrid g;
    const V limit = stacked_least_squares(g.primary, g.b, g.secondary, g.c, 1e-200, g.n);
    for (double w : {1e-250, 5e-324}) {
        const V x = stacked_least_squares(g.primary, g.b, g.secondary, g.c, w, g.n);
        for (std::size_t j = 0; j < g.n; ++j) EXPECT_NEAR(x[j], limit[j], 1e-12 * largest(limit)) << w << " " << j;
    }
    // The quotes are met exactly there, each residual at round-off.
    for (std::size_t i = 0; i < g.primary.size(); ++i) {
        double r = -g.b[i];
        for (std::size_t j = 0; j < g.n; ++j) r += g.primary[i][j] * limit[j];
        EXPECT_NEAR(r, 0.0, 1e-15) << i;
    }
}

TEST(SecondaryElimination, LeavesToTheWholeProblemWhatItCannotEliminate) {
    const WeeklyGrid g;
    // Every node read, none read, no secondary rows.
    const Rows every{{1, 1, 1}};
    EXPECT_FALSE(SecondaryElimination::of(every, Rows{{1, -2, 1}}, V{}, 3).has_value());
    EXPECT_FALSE(SecondaryElimination::of(Rows{{0, 0, 0}}, Rows{{1, -2, 1}}, V{}, 3).has_value());
    EXPECT_FALSE(SecondaryElimination::of(g.primary, Rows{}, V{}, g.n).has_value());
    // An unread node the secondary rows do not read either: the whole problem's rules name it.
    const Rows primary{{1, 0, 0, 1e-30}};
    const Rows secondary{{0, 1, 0, 0}};
    EXPECT_FALSE(SecondaryElimination::of(primary, secondary, V{}, 4).has_value());
    // A direction over the read nodes that neither set resolves is named as the whole problem names it.
    const Rows reads{{1, 0, 0, 1e-30, 0}};
    const Rows smooth{{0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 1}};
    ASSERT_TRUE(SecondaryElimination::of(reads, smooth, V{}, 5).has_value());
    std::optional<std::size_t> unresolved;
    stacked_least_squares(reads, V{1}, smooth, V{0, 0, 0}, 1e-3, 5, unresolved);
    EXPECT_EQ(unresolved, first_unresolved_unknown(reads, smooth, 5));
    EXPECT_TRUE(unresolved.has_value());
}

TEST(SecondaryElimination, JudgesAPivotAgainstItsColumnsOwnSize) {
    // Two smoothing rows over the unread nodes 1 and 2 that differ by d in
    // node 2: rotated together, node 2's pivot is d / sqrt(2) against a
    // column of size sqrt(2), so it is resolved exactly where d > 2e-12,
    // and a looser bound on that size (its sum of magnitudes) misjudges
    // the pivots between.
    const Rows primary{{1, 0, 0}};
    for (const auto& [d, resolved] : {std::pair{1e-12, false}, std::pair{4e-12, true}, std::pair{1e-6, true}}) {
        const Rows secondary{{0, 1, 1}, {0, 1, 1 + d}};
        EXPECT_EQ(SecondaryElimination::of(primary, secondary, V{}, 3).has_value(), resolved) << d;
    }
}

TEST(SecondaryElimination, ABorderColumnPlacesAsTheSameColumnInsideTheRows) {
    // The border as a common shift of every read node, which each smoothing
    // row reads by the sum of its entries there; one row reads of the
    // unread nodes only the border, as a row between two read nodes does.
    const WeeklyGrid g;
    Rows secondary = g.secondary;
    V c = g.c;
    V row(g.n, 0.0);
    row[20] = 1.0;
    row[21] = -0.5;
    secondary.push_back(row);
    c.push_back(2e-4);
    std::vector<char> read(g.n, 0);
    for (const auto& r : g.primary) {
        for (std::size_t j = 0; j < g.n; ++j) read[j] = read[j] || r[j] != 0.0;
    }
    const auto with_border = [&](const V& border) {
        Rows inside = secondary;
        for (std::size_t i = 0; i < inside.size(); ++i) inside[i].push_back(border[i]);
        std::vector<char> read_inside = read;
        read_inside.push_back(0);
        return std::pair{secondary_placement(read, secondary, c, g.n, border),
                         secondary_placement(read_inside, inside, c, g.n + 1)};
    };
    V shift(secondary.size(), 0.0);
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        for (std::size_t j = 0; j < g.n; ++j) shift[i] += read[j] ? secondary[i][j] : 0.0;
    }
    const auto [beside, inside] = with_border(shift);
    ASSERT_TRUE(beside.has_value());
    ASSERT_TRUE(inside.has_value());
    ASSERT_EQ(beside->size(), g.n + 1);
    for (std::size_t j = 0; j <= g.n; ++j) EXPECT_EQ((*beside)[j], (*inside)[j]) << j;
    // Against the smoothing rows' least squares over the unread nodes and the border.
    Rows columns(secondary.size());
    for (std::size_t i = 0; i < secondary.size(); ++i) {
        for (std::size_t j = 0; j < g.n; ++j) columns[i].push_back(read[j] ? 0.0 : secondary[i][j]);
        columns[i].push_back(shift[i]);
    }
    const V reference = stacked_reference({}, {}, columns, c, 1.0, g.n + 1);
    for (std::size_t j = 0; j <= g.n; ++j) EXPECT_NEAR((*beside)[j], reference[j], 1e-10 * largest(reference)) << j;
    // A border no row reads is left unresolved, as inside the rows.
    const auto [unread_beside, unread_inside] = with_border(V(secondary.size(), 0.0));
    EXPECT_FALSE(unread_beside.has_value());
    EXPECT_FALSE(unread_inside.has_value());
}

TEST(SecondaryElimination, RowsGivenAsBandsGiveTheWrittenOutRowsFitsBitForBit) {
    // The bands are only another reading of the same rows: every fit, placement and response must be the very
    // doubles the rows written out give, at weights from the smallest normal to far above the quotes'.
    const WeeklyGrid g;
    std::vector<BandRow> band;
    for (const V& row : g.secondary) {
        const auto first = static_cast<std::size_t>(std::find_if(row.begin(), row.end(), [](double x) {
                                                        return x != 0.0;
                                                    }) - row.begin());
        band.push_back({first, {row[first], row[first + 1], row[first + 2]}});
    }
    ASSERT_TRUE(SecondaryElimination::of(g.primary, g.secondary, g.c, g.n, band).has_value());
    const auto same = [](const V& x, const V& y) {
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t j = 0; j < x.size(); ++j) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x[j]), std::bit_cast<std::uint64_t>(y[j])) << j;
        }
    };
    for (const double w : {0x1p-1022, 1e-6, 1.0, 1e6}) {
        SCOPED_TRACE(w);
        same(stacked_least_squares(g.primary, g.b, g.secondary, g.c, w, g.n),
             stacked_least_squares(g.primary, g.b, g.secondary, g.c, w, g.n, band));
        std::optional<std::size_t> loose_rows;
        std::optional<std::size_t> loose_band{0};
        same(stacked_least_squares(g.primary, g.b, g.secondary, g.c, w, g.n, loose_rows),
             stacked_least_squares(g.primary, g.b, g.secondary, g.c, w, g.n, loose_band, band));
        EXPECT_EQ(loose_rows, loose_band);
        const Rows rows = stacked_least_squares_responses(g.primary, V(g.b.size(), 1.0), g.secondary, w, g.n);
        const Rows bands = stacked_least_squares_responses(g.primary, V(g.b.size(), 1.0), g.secondary, w, g.n, band);
        ASSERT_EQ(rows.size(), bands.size());
        for (std::size_t j = 0; j < rows.size(); ++j) same(rows[j], bands[j]);
    }
    std::vector<char> read(g.n, 0);
    for (const V& row : g.primary) {
        for (std::size_t j = 0; j < g.n; ++j) read[j] = read[j] || row[j] != 0.0;
    }
    V shift(g.secondary.size());
    for (std::size_t i = 0; i < shift.size(); ++i) shift[i] = band[i].entries[0] + band[i].entries[2];
    for (const V& border : {V{}, shift}) {
        const auto rows = secondary_placement(read, g.secondary, g.c, g.n, border);
        const auto bands = secondary_placement(read, g.secondary, g.c, g.n, border, band);
        ASSERT_EQ(rows.has_value(), bands.has_value());
        ASSERT_TRUE(rows.has_value());
        same(*rows, *bands);
    }
}

TEST(SecondaryElimination, AnEliminationReadAgainOnTheSameBandIsTheOneBuiltAfresh) {
    // A call on the band and read nodes of some call before it rotates only its targets through that call's
    // rotations: every call, in any order, must give the very doubles the written-out rows (never kept) give.
    // Between calls the targets, the nodes the quotes read and the band's entries change. The grid is two years
    // long: a short one's rows are rotated afresh each time, none kept.
    const WeeklyGrid g(104);
    const auto band_of = [](const Rows& rows) {
        std::vector<BandRow> band;
        for (const V& row : rows) {
            const auto first = static_cast<std::size_t>(
                std::find_if(row.begin(), row.end(), [](double x) { return x != 0.0; }) - row.begin());
            band.push_back({first, {row[first], row[first + 1], row[first + 2]}});
        }
        return band;
    };
    Rows steeper = g.secondary;
    for (V& row : steeper) {
        for (double& x : row) x *= 3.0;
    }
    Rows other_reads = g.primary;
    other_reads[2][21] = 0.5;
    V other_c(g.c.size());
    for (std::size_t i = 0; i < other_c.size(); ++i) other_c[i] = 1e-3 * std::sin(static_cast<double>(i));
    const auto bits = [](const V& x, const V& y) {
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t j = 0; j < x.size(); ++j) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x[j]), std::bit_cast<std::uint64_t>(y[j])) << j;
        }
    };
    struct Call {
        const Rows* primary;
        const Rows* secondary;
        const V* c;
    };
    const std::vector<Call> calls{{&g.primary, &g.secondary, &g.c},  {&g.primary, &g.secondary, &other_c},
                                  {&g.primary, &g.secondary, &g.c},  {&other_reads, &g.secondary, &other_c},
                                  {&other_reads, &steeper, &other_c}, {&g.primary, &steeper, &g.c},
                                  {&g.primary, &steeper, &other_c}, {&g.primary, &steeper, &g.c}};
    for (std::size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(k);
        const Call& call = calls[k];
        const auto kept =
            SecondaryElimination::of(*call.primary, *call.secondary, *call.c, g.n, band_of(*call.secondary));
        const auto fresh = SecondaryElimination::of(*call.primary, *call.secondary, *call.c, g.n);
        ASSERT_TRUE(kept.has_value());
        ASSERT_TRUE(fresh.has_value());
        ASSERT_EQ(kept->read(), fresh->read());
        bits(kept->secondary_targets(), fresh->secondary_targets());
        const V x(kept->read().size(), 0.25);
        bits(kept->expand(x, true), fresh->expand(x, true));
        bits(kept->expand(x, false), fresh->expand(x, false));
        // A placement's are kept apart, keyed by the border too: the common shift of the read nodes, or none.
        std::vector<char> read(g.n, 0);
        for (const V& row : *call.primary) {
            for (std::size_t j = 0; j < g.n; ++j) read[j] = read[j] || row[j] != 0.0;
        }
        V shift(call.secondary->size(), 0.0);
        for (std::size_t i = 0; i < shift.size(); ++i) {
            for (std::size_t j = 0; j < g.n; ++j) shift[i] += read[j] ? (*call.secondary)[i][j] : 0.0;
        }
        for (const V& border : {V{}, shift}) {
            const auto placed =
                secondary_placement(read, *call.secondary, *call.c, g.n, border, band_of(*call.secondary));
            const auto written = secondary_placement(read, *call.secondary, *call.c, g.n, border);
            ASSERT_TRUE(placed.has_value());
            ASSERT_TRUE(written.has_value());
            bits(*placed, *written);
        }
    }
}

}  // namespace
}  // namespace zadezozad::maths
