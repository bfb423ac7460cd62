/*
 * Checks how the zero rates of a calibrated curve move when its input quotes move. Some tests
 * solve a whole CalibrationSystem with calibrate_lm and take the Jacobian from the second half of
 * the result; others hand calibration_jacobian_with a small curve and hand-written sensitivity
 * rows, so the expected numbers can be worked out on paper. Matrix rows follow curve pillars and
 * columns follow quotes. The larger systems are compared with bumped quotes and a fresh solve, so
 * their builders must depend on nothing but the quote vector. The rest covers labels, the date
 * index built on first use, quote_risk and concurrent readers.
 */
#include "curves/calibration_core/calibration_jacobian.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "curves/calibration_core/calibration_system.hpp"
#include "jacobian_bumps.hpp"
#include "test_rate_helpers.hpp"

namespace zadezozad::curves {
namespace {

using testing::DepositHelper;
using testing::OisParHelper;
using testing::ymd;
using testing::ZeroRateHelper;
using testing::expect_matches_bumps;
using testing::SystemOf;
using testing::zero_rates;

const Date kRef = ymd(2026, 3, 16);

// Entry i here belongs to entry i of kOisQuotes. ois_system indexes this array by the length of
// the quote vector it is given, so more than twelve quotes would read past the end.
const char* const kTenors[] = {"1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y"};
const std::vector<double> kOisQuotes = {0.0429, 0.0423, 0.0412, 0.039, 0.0364, 0.0355,
                                        0.0354, 0.036,  0.0369, 0.0379, 0.0382, 0.0374};

// Rebuilds the whole system from the quotes alone, which lets expect_matches_bumps call it again
// with a shifted quote. Default weights and no custom pillars keep it on the staged route.
CalibrationSystem ois_system(const std::vector<double>& quotes) {
    CalibrationSystem system(kRef, Interpolation::LogLinear, Extrapolation::Flat);
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        system.add_helper(OisParHelper::make(kRef, kTenors[i], quotes[i], OisParHelper::sofr_template()));
    }
    return system;
}

TEST(CalibrationJacobian, StagedRouteMatchesBumpAndRecalibrate) {
    const auto solved = ois_system(kOisQuotes).calibrate_lm();
    ASSERT_TRUE(solved) << solved.error().display();
    const auto& j = solved->second;
    EXPECT_EQ(j.matrix().size(), kOisQuotes.size());
    // Index 3 is the "1Y" tenor, so this catches quoted periods that slip out of step with the
    // helpers.
    EXPECT_EQ(j.quoted()[3], time::Period(1, time::PeriodEnum::Year));
    EXPECT_EQ(j.quote_values(), kOisQuotes);
    EXPECT_EQ(j.col_labels()[0].first, CurveRole::discount());
    // Node 0 of a curve is its reference date, where the discount factor is fixed at 1, so the
    // first quote's pillar is node 1.
    EXPECT_EQ(j.col_labels()[0].second, solved->first.discount().dates()[1]);
    expect_matches_bumps(ois_system, kOisQuotes);
}

// Two curves on a custom grid, unequal weights and smoothing: an
// over-determined least-squares solve. Zero-rate helpers are linear in the
// log discount factors, so the Gauss-Newton Jacobian is the exact derivative
// of the solution; the quotes lie on curves whose zero rates are linear in
// the node index, so the solution fits and the bumped solves converge tightly.
const Date kHelperDates[] = {ymd(2026, 9, 16), ymd(2027, 3, 16), ymd(2028, 3, 16),
                             ymd(2030, 3, 18), ymd(2033, 3, 16), ymd(2036, 3, 17)};
// Four pillars per curve against six quotes per curve: 12 quotes for 8 parameters over the two
// curves. The last pillar equals the last helper date, so no quote relies on extrapolation.
const std::vector<Date> kGrid = {ymd(2027, 1, 4), ymd(2028, 6, 1), ymd(2031, 1, 6), ymd(2036, 3, 17)};

// Returns 12 quotes, the six of the first curve and then the six of the second; weighted_system
// relies on that layout when it reads q[i] and q[6 + i]. The first curve has node rates 0.030,
// 0.032, 0.034 and 0.036, and the second lies 0.003 higher. Reading them back with the same
// log-linear scheme the system uses is what lets four pillars meet six quotes.
std::vector<double> quotes_on_linear_curves() {
    std::vector<double> quotes;
    for (double z0 : {0.03, 0.033}) {
        std::vector<std::pair<Date, double>> nodes;
        for (std::size_t j = 0; j < kGrid.size(); ++j) nodes.emplace_back(kGrid[j], z0 + 0.002 * static_cast<double>(j));
        const auto curve = PiecewiseDiscountCurve::from_zero_rates(kRef, nodes, Interpolation::LogLinear).value();
        for (Date d : kHelperDates) quotes.push_back(testing::zero_rate_on(curve, d).value());
    }
    return quotes;
}

// Expects q to hold at least 12 entries in the order quotes_on_linear_curves produces.
CalibrationSystem weighted_system(const std::vector<double>& q) {
    CalibrationSystem system(kRef, Interpolation::LogLinear, Extrapolation::Flat);
    const double weights[] = {1.0, 2.0, 0.5, 1.5, 1.0, 3.0};
    for (std::size_t i = 0; i < 6; ++i) {
        system.add_weighted_helper(std::make_shared<ZeroRateHelper>(kHelperDates[i], q[i], CurveRole::discount()),
                                   weights[i]);
        // The forward curve takes the weights in reverse, 3.0 down to 1.0 by way of 1.0, 1.5, 0.5
        // and 2.0, so one date carries different weights on the two curves and a mix-up between
        // the blocks would show.
        system.add_weighted_helper(
            std::make_shared<ZeroRateHelper>(kHelperDates[i], q[6 + i], CurveRole::forward("IDX-A")), weights[5 - i]);
    }
    system.pillars = kGrid;
    // The smoothing rows penalise second differences of the node zero rates. Here these vanish, as
    // in 0.030 - 2 x 0.032 + 0.034 = 0, so smoothing enters the Jacobian without pulling the
    // solution off the quotes.
    system.smoothing = 0.01;
    return system;
}

TEST(CalibrationJacobian, WeightedSmoothedLeastSquaresMatchesBumpAndRecalibrate) {
    expect_matches_bumps(weighted_system, quotes_on_linear_curves());
}

TEST(CalibrationJacobian, BaseLayerMatchesBumpAndRecalibrate) {
    const auto base = std::make_shared<PiecewiseDiscountCurve>(
        PiecewiseDiscountCurve::from_zero_rates(
            kRef, std::vector<std::pair<Date, double>>{{ymd(2027, 3, 16), 0.01}, {ymd(2036, 3, 17), 0.015}},
            Interpolation::LogLinear)
            .value());
    // The base curve is shared by each rebuilt system and stays as it is while quotes are bumped,
    // so the measured change comes from the solved layer alone. Attaching a base also moves the
    // same twelve quotes from the staged route to least squares.
    const SystemOf layered = [&](const std::vector<double>& q) {
        auto system = ois_system(q);
        system.base = base;
        return system;
    };
    expect_matches_bumps(layered, kOisQuotes);
}

// One discount curve with two pillars, flat at 1%, made without a solve. It has two free
// parameters, which fixes the width of the rows passed along with it.
std::vector<CurveSlot> two_pillar_slot() {
    std::vector<CurveSlot> slots;
    slots.push_back({PiecewiseDiscountCurve::from_zero_rates(
                         kRef, std::vector<std::pair<Date, double>>{{ymd(2027, 3, 16), 0.01}, {ymd(2028, 3, 16), 0.01}},
                         Interpolation::LogLinear)
                         .value(),
                     CurveRole::discount(), "discount"});
    return slots;
}

TEST(CalibrationJacobian, UniformWeightsCancel) {
    // Three helpers on two parameters: weights of 2.0 everywhere cancel
    // between the normal matrix and the right-hand sides; unequal ones do not.
    const auto slots = two_pillar_slot();
    std::vector<SharedHelper> helpers;
    for (Date d : {ymd(2026, 9, 16), ymd(2027, 3, 16), ymd(2028, 3, 16)}) {
        helpers.push_back(std::make_shared<ZeroRateHelper>(d, 0.01, CurveRole::discount()));
    }
    // One row per helper and one column per pillar parameter. With three rows for two parameters
    // the quotes compete, so weights can matter; in a square system that can be solved exactly
    // they would drop out.
    const std::vector<std::vector<double>> rows = {{-1.2, 0.1}, {-0.9, -0.3}, {0.2, -0.6}};
    const std::vector<double> doubled = {2.0, 2.0, 2.0};
    const std::vector<double> uneven = {1.0, 3.0, 1.0};
    const auto a = calibration_jacobian_with(slots, helpers, rows, 2, std::nullopt, std::nullopt).value().matrix();
    const auto b = calibration_jacobian_with(slots, helpers, rows, 2, std::nullopt, doubled).value().matrix();
    const auto c = calibration_jacobian_with(slots, helpers, rows, 2, std::nullopt, uneven).value().matrix();
    for (std::size_t k = 0; k < 2; ++k) {
        for (std::size_t l = 0; l < 3; ++l) {
            // The tolerance is relative and only about four and a half machine epsilons wide, so
            // nothing beyond rounding may separate the two results.
            EXPECT_NEAR(a[k][l], b[k][l], 1e-15 * std::fabs(a[k][l]));
            EXPECT_GT(std::fabs(a[k][l] - c[k][l]), 1e-3);
        }
    }
}

TEST(CalibrationJacobian, LocalHelpersGiveTheIdentity) {
    // A zero-rate helper depends on its own pillar only: dz/dq = 1 on the
    // diagonal, 0 elsewhere.
    CalibrationSystem system(kRef, Interpolation::LogLinear, Extrapolation::Flat);
    // Each quote gets its own pillar at its own date, so the system is square and the curve passes
    // through the quotes exactly.
    const Date dates[] = {ymd(2026, 9, 16), ymd(2027, 3, 16), ymd(2031, 3, 17)};
    for (Date d : dates) system.add_helper(std::make_shared<ZeroRateHelper>(d, 0.03, CurveRole::discount()));
    const auto solved = system.calibrate_lm();
    ASSERT_TRUE(solved);
    const auto& m = solved->second.matrix();
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t l = 0; l < 3; ++l) EXPECT_NEAR(m[k][l], k == l ? 1.0 : 0.0, 1e-12);
    }
}

TEST(CalibrationJacobian, ZeroHelpersGiveEmptyRows) {
    const auto slots = two_pillar_slot();
    // With no helpers there are no rows to take a shape from, yet the result must keep one empty
    // row per pillar and its date labels.
    const auto j = calibration_jacobian_with(slots, {}, {}, 2, std::nullopt, std::nullopt);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->matrix(), (std::vector<std::vector<double>>{{}, {}}));
    EXPECT_EQ(j->row_labels()[1].second, ymd(2028, 3, 16));
}

TEST(CalibrationJacobian, ANormalMatrixThatCannotBeFactoredIsSolvedFromTheRows) {
    // Both helpers read the first pillar alone: no quote moves the second,
    // and the first takes the least-squares share of each quote.
    const auto slots = two_pillar_slot();
    const std::vector<SharedHelper> helpers = {
        std::make_shared<ZeroRateHelper>(ymd(2028, 3, 16), 0.01, CurveRole::discount()),
        std::make_shared<ZeroRateHelper>(ymd(2027, 3, 16), 0.01, CurveRole::discount())};
    // Sensitivities come from these rows and not from the helper dates: helper 0 is dated at the
    // second pillar but has a zero there. The normal matrix is {{5, 0}, {0, 0}}, which is singular
    // and cannot be factored.
    const std::vector<std::vector<double>> rows = {{1.0, 0.0}, {2.0, 0.0}};
    const auto j = calibration_jacobian_with(slots, helpers, rows, 2, std::nullopt, std::nullopt);
    ASSERT_TRUE(j);
    // pillar_node turns a pillar number into a node number, needed because the reference date
    // takes node 0.
    const double tau = slots[0].curve.taus()[slots[0].curve.pillar_node(0)];
    const auto& d = j->matrix();
    // Least squares gives the first log discount factor (1 x dq0 + 2 x dq1) / 5, that is 0.2 and
    // 0.4 per unit of quote. A zero rate is minus the log discount factor over tau, hence the sign
    // and the division.
    EXPECT_NEAR(d[0][0], -0.2 / tau, 1e-15);
    EXPECT_NEAR(d[0][1], -0.4 / tau, 1e-15);
    // An exact zero is required: a pillar that no quote moves must not pick up rounding noise.
    EXPECT_EQ(d[1][0], 0.0);
    EXPECT_EQ(d[1][1], 0.0);
}

TEST(CalibrationJacobian, TelescopingAndTheDateIndex) {
    const auto solved = ois_system(kOisQuotes).calibrate_lm();
    ASSERT_TRUE(solved);
    CalibrationJacobian j = solved->second;
    // The name is repeated on purpose: duplicates within one call, and a second identical call,
    // must leave a single entry.
    const std::vector<std::string> estr = {"EUR-ESTR", "EUR-ESTR"};
    j.declare_telescoping(estr);
    EXPECT_EQ(j.telescoping(), std::vector<std::string>{"EUR-ESTR"});
    j.declare_telescoping(estr);
    EXPECT_EQ(j.telescoping(), std::vector<std::string>{"EUR-ESTR"});
    // Unlike a repeated declaration, this replaces the earlier list, and it keeps the order given
    // instead of sorting.
    j = std::move(j).with_telescoping(std::vector<std::string>{"B", "A"});
    EXPECT_EQ(j.telescoping(), (std::vector<std::string>{"B", "A"}));

    // This copy is taken before the first lookup on j. The index is built by rows_at and belongs
    // to one object, so the copy stays without it until its own lookup, while a copy taken
    // afterwards carries it along.
    const CalibrationJacobian before = j;
    EXPECT_FALSE(before.row_index_built());
    const Date second = j.row_labels()[1].second;
    const auto* rows = j.rows_at(second);
    ASSERT_TRUE(rows);
    // Each entry pairs the curve role with the row number in the matrix.
    EXPECT_EQ(*rows, (CalibrationJacobian::RowsAtDate{{CurveRole::discount(), 1}}));
    EXPECT_EQ(j.rows_at(kRef), nullptr);
    const CalibrationJacobian after = j;
    EXPECT_TRUE(after.row_index_built());
    EXPECT_FALSE(before.row_index_built());
    EXPECT_EQ(before.rows_at(second)->front().second, 1u);
    EXPECT_EQ(after.debug().substr(0, 30), "CalibrationJacobian { matrix: ");
    // The index prints only its dates in order, and the shortest tenor, 1M, falls in 2026, which
    // is why the printed map opens with that year.
    EXPECT_NE(after.debug().find("telescoping: [\"B\", \"A\"], row_index: OnceLock({2026-"), std::string::npos);
}

// Rows whose labels are out of date order, two curves sharing a date: each
// date finds exactly its rows in row order, and a date between, before or
// after the pillars finds none.
TEST(CalibrationJacobian, DateIndexOfUnorderedAndSharedDates) {
    const Date a = ymd(2027, 3, 16), b = ymd(2028, 3, 16), c = ymd(2030, 3, 18);
    const CurveRole sofr = CurveRole::forward("USD-SOFR");
    const std::vector<CalibrationJacobian::RowLabel> labels = {
        {CurveRole::discount(), c}, {sofr, a}, {CurveRole::discount(), a}, {sofr, c}, {CurveRole::discount(), b}};
    // The values are irrelevant to the lookup, so a zero matrix of matching size is enough.
    const std::vector<std::vector<double>> matrix(labels.size(), std::vector<double>(labels.size(), 0.0));
    const CalibrationJacobian j(matrix, labels, labels, std::vector<std::optional<time::Period>>(labels.size()),
                                std::vector<double>(labels.size(), 0.0));
    using Rows = CalibrationJacobian::RowsAtDate;
    ASSERT_TRUE(j.rows_at(a) && j.rows_at(b) && j.rows_at(c));
    // Row numbers refer to the label list as given: date a sits at positions 1 and 2, b at 4, and
    // c at 0 and 3.
    EXPECT_EQ(*j.rows_at(a), (Rows{{sofr, 1}, {CurveRole::discount(), 2}}));
    EXPECT_EQ(*j.rows_at(b), (Rows{{CurveRole::discount(), 4}}));
    EXPECT_EQ(*j.rows_at(c), (Rows{{CurveRole::discount(), 0}, {sofr, 3}}));
    for (const Date none : {kRef, ymd(2029, 1, 2), ymd(2040, 1, 2)}) EXPECT_EQ(j.rows_at(none), nullptr);
    const auto text = j.debug();
    // The debug text lists dates in ascending order even though the labels start with the latest
    // one.
    EXPECT_LT(text.find("2027-03-16: "), text.find("2028-03-16: "));
    EXPECT_LT(text.find("2028-03-16: "), text.find("2030-03-18: "));
}

// Chaining pillar risk to the quotes agrees with the product against the
// dense matrix, for the staged triangle (one transposed solve) and for a
// weighted, smoothed least-squares solve (its rows solved on first use).
TEST(CalibrationJacobian, QuoteRiskMatchesTheDenseMatrix) {
    const std::pair<const char*, CalibrationSystem> cases[] = {
        {"staged", ois_system(kOisQuotes)},
        {"least squares", weighted_system(quotes_on_linear_curves())},
    };
    for (const auto& [name, system] : cases) {
        const auto solved = system.calibrate_lm();
        ASSERT_TRUE(solved) << name;
        const CalibrationJacobian& j = solved->second;
        ASSERT_TRUE(j.has_factor()) << name;
        std::vector<double> risk(j.row_labels().size());
        // The sine gives entries of mixed sign and size, about 8415, 9093, 1411 and -7568 for the
        // first four, so swapped or dropped pillars change the result.
        for (std::size_t k = 0; k < risk.size(); ++k) risk[k] = std::sin(1.0 + static_cast<double>(k)) * 1e4;
        // Called before matrix() is asked for, so the result cannot lean on a dense matrix this
        // test has already formed.
        const std::vector<double> fast = j.quote_risk(risk);
        const auto& dense = j.matrix();
        ASSERT_EQ(fast.size(), j.col_labels().size()) << name;
        for (std::size_t l = 0; l < fast.size(); ++l) {
            double reference = 0.0;
            double scale = 0.0;
            for (std::size_t k = 0; k < risk.size(); ++k) {
                reference += risk[k] * dense[k][l];
                // The tolerance scales with the sum of absolute terms. Large risks of opposite
                // sign can cancel in the reference, and a tolerance relative to that small total
                // would be too strict.
                scale += std::fabs(risk[k] * dense[k][l]);
            }
            EXPECT_NEAR(fast[l], reference, 1e-10 * scale) << name << " quote " << l;
        }
        // Shorter risk vectors count the missing pillars as zero.
        const std::vector<double> first_only = j.quote_risk(std::vector<double>{1.0});
        for (std::size_t l = 0; l < fast.size(); ++l) {
            // A risk of 1 on the first pillar picks out row 0 of the dense matrix. The 1e-300
            // keeps the tolerance positive where that entry is zero.
            EXPECT_NEAR(first_only[l], dense[0][l], 1e-12 * std::fabs(dense[0][l]) + 1e-300) << name;
        }
    }
}

TEST(CalibrationJacobian, DenseMatrixFormsOnceForConcurrentReaders) {
    const auto solved = ois_system(kOisQuotes).calibrate_lm();
    ASSERT_TRUE(solved);
    const CalibrationJacobian shared = solved->second;
    std::vector<const std::vector<std::vector<double>>*> seen(4, nullptr);
    {
        // Each thread writes only its own element of seen, and t is captured by value because the
        // loop changes it. The jthread destructors join at the end of this scope, so seen is
        // complete before it is read below.
        std::vector<std::jthread> readers;
        for (std::size_t t = 0; t < seen.size(); ++t) readers.emplace_back([&, t] { seen[t] = &shared.matrix(); });
    }
    // Equal addresses show that the readers were handed one matrix and not copies formed
    // separately.
    for (const auto* matrix : seen) EXPECT_EQ(matrix, seen.front());
    EXPECT_EQ(shared.matrix(), solved->second.matrix());
    const CalibrationJacobian copied = shared;
    EXPECT_EQ(copied.matrix(), shared.matrix());
}

TEST(CalibrationJacobian, StagedCurvesMeetingTheToleranceAreNotPolished) {
    // 300 monthly quotes: each staged residual is below 1e-12, their norm is
    // not, and a polish would move the curve.
    CalibrationSystem system(kRef, Interpolation::LogLinear, Extrapolation::Flat);
    for (int k = 1; k <= 300; ++k) {
        // Quotes fall smoothly with maturity: about 0.04272 at 12 months and 0.0417 at 300 months.
        const double quote = 0.043 - 0.0004 * std::log(1.0 + k / 12.0);
        system.add_helper(OisParHelper::make(kRef, std::to_string(k) + "M", quote, OisParHelper::sofr_template()));
    }
    const auto plain = system.calibrate();
    const auto with_jacobian = system.calibrate_lm();
    ASSERT_TRUE(plain && with_jacobian);
    // Exact equality is intended: when the staged fit already meets the tolerance, calibrate_lm
    // must return the very curve that calibrate returns.
    EXPECT_EQ(zero_rates(*plain), zero_rates(with_jacobian->first));
    // Asked for a tighter fit than the staged one, the polish still runs and
    // moves the curve, by no more than the staged fit allows.
    LmSettings tighter;
    // Half of the 1e-12 that the staged residuals meet, so the staged curve no longer counts as
    // good enough.
    tighter.tolerance = 0.5e-12;
    const auto polished = system.calibrate_lm(tighter);
    ASSERT_TRUE(polished) << polished.error().display();
    const auto before = zero_rates(*plain);
    const auto after = zero_rates(polished->first);
    double moved = 0.0;
    for (std::size_t k = 0; k < before.size(); ++k) moved = std::max(moved, std::fabs(after[k] - before[k]));
    EXPECT_GT(moved, 0.0);
    EXPECT_LT(moved, 1e-10);
}

}  // namespace
}  // namespace zadezozad::curves
