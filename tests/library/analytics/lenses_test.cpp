/*
 * Tests linear maps that carry a labelled risk ladder from one set of buckets to another, and the
 * statistics computed from a ladder and a covariance. A lens matrix has one row per output and one
 * column per input; ladder entries find their column by label, and lenses are chained or inverted
 * under the same labels. The statistics tests cover the order of input checks, VaR with its
 * allocation, principal components and the eigenvalue solver beneath. Refusals are compared by
 * their full message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analytics/lenses/ladder_statistics.hpp"
#include "analytics/lenses/risk_lens.hpp"
#include "risk_rows.hpp"

namespace zadezozad::analytics {
namespace {

using curves::CalibrationJacobian;
using curves::CurveRole;
using testing::ymd;

std::vector<LensLabel> names(std::initializer_list<const char*> texts) {
    std::vector<LensLabel> out;
    for (const char* t : texts) out.push_back(LensLabel::text(t));
    return out;
}

// Success reads as "ok", so one table of cases can hold accepted and refused inputs in the same
// string column.
std::string error_of(const auto& result) { return result ? std::string("ok") : result.error().display(); }

const Date d1 = ymd(2027, 1, 11);
const Date d2 = ymd(2031, 1, 13);

// Two discount pillars, each calibrated to one quote with dz/dq = 2 and 3.
CalibrationJacobian jacobian(std::vector<std::string> telescoping = {}) {
    // The matrix is diagonal with unequal entries, so a result of 2 or 3 shows which pillar a
    // ladder entry was joined to.
    CalibrationJacobian j({{2.0, 0.0}, {0.0, 3.0}}, {{CurveRole::discount(), d1}, {CurveRole::discount(), d2}},
                          {{CurveRole::discount(), d1}, {CurveRole::discount(), d2}}, {std::nullopt, std::nullopt},
                          {0.03, 0.04});
    return std::move(j).with_telescoping(telescoping);
}

// Several inputs break more than one rule, which fixes the order: the ragged matrix also has two
// rows for one output label, and the 1 by 2 matrix with two outputs and one input is wrong both
// ways but reports its rows.
TEST(RiskLens, FromMatrixChecksRaggednessThenRowsThenColumnsThenFiniteness) {
    EXPECT_EQ(error_of(RiskLens::from_matrix({{1.0}, {1.0, 2.0}}, names({"a"}), names({"x"}))),
              "ragged matrix: row 1 has 2 entries, expected 1");
    EXPECT_EQ(error_of(RiskLens::from_matrix({{1.0, 2.0}}, names({"a"}), names({"x", "y"}))),
              "lens matrix rows vs output labels: expected 2, got 1");
    EXPECT_EQ(error_of(RiskLens::from_matrix({{1.0, 2.0}}, names({"a"}), names({"x"}))),
              "lens matrix columns vs input labels: expected 1, got 2");
    EXPECT_EQ(error_of(RiskLens::from_matrix({{INFINITY}}, names({"a"}), names({"x"}))),
              "lens matrix[0][0] is not finite: inf");
    const auto empty = RiskLens::from_matrix({}, {}, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->to_string(), "RiskLens(0 -> 0)");
    // An empty lens can be built, but it has no inverse.
    EXPECT_EQ(error_of(empty->invert()), "lens matrix (0\u00d70) is numerically rank-deficient \u2014 no well-posed inverse");
}

TEST(RiskLens, ApplyAddsRepeatedEntriesAndRefusesAnUnmatchedOne) {
    const auto lens = RiskLens::from_matrix({{1.0, 10.0}, {0.5, 0.0}}, names({"a", "b"}), names({"x", "y"})).value();
    const std::vector<std::pair<std::string, double>> ladder{{"a", 1.0}, {"a", 2.0}};
    // The two entries for "a" add to 3 and the absent "b" counts as zero, so x = 1 × 3 + 10 × 0 =
    // 3 and y = 0.5 × 3 = 1.5.
    EXPECT_EQ(lens.apply(ladder).value(), (TextLadder{{"x", 3.0}, {"y", 1.5}}));
    const std::vector<std::pair<std::string, double>> bad{{"a", 1.0}, {"c", 2.0}};
    EXPECT_EQ(error_of(lens.apply(bad)),
              "ladder entry 'c' matches no lens input label \u2014 wrong or misordered ladder");
}

TEST(RiskLens, JacobianLensJoinsProjectionsByFallbackOrByTelescopingAlias) {
    const std::string projected = "USD-SOFR:" + d2.to_string();
    const std::vector<std::pair<std::string, double>> ladder{{"discount:" + d1.to_string(), 1.0}, {projected, 1.0}};
    // dV/dq = J^T dV/dz: the fallback puts the projection pillar on the discount row of its date.
    EXPECT_EQ(RiskLens::from_calibration_jacobian(jacobian()).apply(ladder).value(),
              (TextLadder{{"discount:" + d1.to_string(), 2.0}, {"discount:" + d2.to_string(), 3.0}}));
    // Once an alias is named, only that projection is shown to join the discount rows: USD-SOFR
    // passes, while EUR-ESTR on the same date is refused although the date has a row.
    const auto aliased = RiskLens::from_calibration_jacobian(jacobian({"USD-SOFR"}));
    EXPECT_TRUE(aliased.apply(ladder));
    const std::vector<std::pair<std::string, double>> other{{"EUR-ESTR:" + d2.to_string(), 1.0}};
    EXPECT_FALSE(aliased.apply(other));
    // A name label never joins a dated one, whatever their texts.
    const auto named = RiskLens::from_matrix({{1.0, 0.0}, {0.0, 1.0}},
                                             {LensLabel::text("discount:" + d1.to_string()),
                                              LensLabel::text("discount:" + d2.to_string())},
                                             names({"p", "q"}))
                           .value();
    // The texts are identical on both sides, so the refusal can come only from the kind of label.
    EXPECT_EQ(error_of(aliased.then(named)),
              "incompatible composition: output label 'discount:" + d1.to_string() +
                  "' matches no input label of the next lens");
}

TEST(RiskLens, SquareInverseComposesToIdentityAndTallInverseIsLeftInverse) {
    const auto square =
        RiskLens::from_matrix({{4.0, 1.0, 0.5}, {1.0, 3.0, -1.0}, {0.2, -0.7, 2.0}}, names({"a", "b", "c"}),
                              names({"x", "y", "z"}))
            .value();
    // The lens on the left is applied first, so this product maps the inputs to outputs and back
    // again.
    const auto identity = square.then(square.invert().value()).value();
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(identity.matrix()[i][j], i == j ? 1.0 : 0.0, 1e-14);
    }
    EXPECT_EQ(identity.input_texts(), square.input_texts());
    const auto tall = RiskLens::from_matrix({{1.0, 2.0}, {3.0, 4.0}, {5.0, 7.0}}, names({"a", "b"}),
                                            names({"x", "y", "z"}))
                          .value();
    // With three outputs and two inputs, only this order gives an identity, of size 2. The reverse
    // order is a 3 by 3 matrix of rank 2 at most, which cannot be one.
    const auto left = tall.then(tall.invert().value()).value();
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(left.matrix()[i][j], i == j ? 1.0 : 0.0, 1e-12);
    }
}

// An inverse needs the inputs to be recoverable from the outputs. Two outputs cannot determine
// three inputs, and a tall matrix whose second column is twice its first cannot separate them. The
// two diagonal cases bracket the rank tolerance: a ratio of 1e-13 between the entries is refused
// and 1e-11 is accepted.
TEST(RiskLens, InverseRefusesWideZeroAndNearSingularLenses) {
    const struct {
        LensMatrix matrix;
        std::size_t inputs;
        bool inverts;
    } cases[] = {
        {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, 3, false},
        {{{0.0, 0.0}, {0.0, 0.0}}, 2, false},
        {{{1.0, 0.0}, {0.0, 1e-13}}, 2, false},
        {{{1.0, 0.0}, {0.0, 1e-11}}, 2, true},
        {{{1.0, 2.0}, {2.0, 4.0}, {3.0, 6.0}}, 2, false},
    };
    for (const auto& c : cases) {
        std::vector<LensLabel> in, out;
        // The input count is given in the table and the output count is the number of rows, so the
        // labels fit each matrix and only the inversion can fail.
        for (std::size_t k = 0; k < c.inputs; ++k) in.push_back(LensLabel::text("i" + std::to_string(k)));
        for (std::size_t k = 0; k < c.matrix.size(); ++k) out.push_back(LensLabel::text("o" + std::to_string(k)));
        EXPECT_EQ(bool(RiskLens::from_matrix(c.matrix, in, out).value().invert()), c.inverts);
    }
}

// The statistics pair the ladder with the matrix by position: entry i goes with row and column i,
// and the label only names the result.
Ladder ladder_of(std::vector<double> values) {
    Ladder out;
    for (std::size_t i = 0; i < values.size(); ++i) out.emplace_back(LensLabel::text("n" + std::to_string(i)), values[i]);
    return out;
}

// The first three cases also have a 1 by 1 covariance for a ladder of two, yet the confidence is
// what gets reported. Both ends of (0.5, 1) are excluded. For entries near 1, an asymmetry of 1e-8
// is refused and 1e-10 passes. The last matrix has correlation 6 / (2 × 3) = 1 and eigenvalues 13
// and 0, so the semi-definite check must leave room for a zero that rounds slightly negative.
TEST(ParametricVar, ChecksConfidenceFirstThenShapeFinitenessSymmetryAndSemiDefiniteness) {
    const auto two = ladder_of({1.0, 2.0});
    const struct {
        StatMatrix q;
        double confidence;
        std::string error;
    } cases[] = {
        {{{1.0}}, 0.5, "invalid VaR confidence level 0.5 \u2014 must be finite and in (0.5, 1)"},
        {{{1.0}}, 1.0, "invalid VaR confidence level 1 \u2014 must be finite and in (0.5, 1)"},
        {{{1.0}}, NAN, "invalid VaR confidence level NaN \u2014 must be finite and in (0.5, 1)"},
        {{}, 0.99, "covariance rows vs ladder buckets: expected 2, got 0"},
        {{{1.0, 0.0}, {0.0}}, 0.99, "ragged matrix: row 1 has 1 entries, expected 2"},
        {{{1.0}}, 0.99, "covariance rows vs ladder buckets: expected 2, got 1"},
        {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, 0.99, "covariance columns vs ladder buckets: expected 2, got 3"},
        {{{NAN, 0.0}, {0.0, 1.0}}, 0.99, "covariance Q[0][0] is not finite: NaN"},
        {{{1.0, 1.0}, {1.0 + 1e-8, 1.0}}, 0.99,
         "covariance is not symmetric: |Q[0][1] \u2212 Q[1][0]| = 9.99999993922529e-9 exceeds tolerance"},
        {{{2.0, 1.0}, {1.0 + 1e-10, 2.0}}, 0.99, "ok"},
        {{{1.0, 0.0}, {0.0, -0.5}}, 0.99, "covariance Q[1][1] = -0.5 is a negative variance"},
        // Both variances positive, yet the correlation is 2: some ladder would have a negative variance.
        {{{1.0, 2.0}, {2.0, 1.0}}, 0.99,
         "covariance is not positive semi-definite: eigenvalue -0.9999999999999998 is below \u22121e-12 \u00d7 the "
         "largest eigenvalue 2.9999999999999996"},
        // Perfect correlation is singular, its zero eigenvalue round-off: accepted.
        {{{4.0, 6.0}, {6.0, 9.0}}, 0.99, "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(lenses::parametric_var(two, c.q, c.confidence)), c.error) << c.confidence;
    }
}

TEST(ParametricVar, EulerAllocationsSumToTheVarAndAZeroCovarianceGivesZero) {
    const auto ladder = ladder_of({3.0, -1.0, 2.0});
    const StatMatrix q{{4.0, 1.0, 0.5}, {1.0, 2.0, 0.3}, {0.5, 0.3, 1.0}};
    const auto var = lenses::parametric_var(ladder, q, 0.99).value();
    double sum = 0.0;
    // Here Q times the ladder is (12, 1.6, 3.2), so the buckets contribute 36, -1.6 and 6.4 to a
    // variance of 40.8. Allocations carry signs, and the hedging bucket's negative share is needed
    // for the sum to match.
    for (const auto& [label, v] : var.allocation) sum += v;
    EXPECT_NEAR(sum, var.var, 1e-12 * var.var);
    // A zero variance would make an allocation divide zero by zero, so the result must be an exact
    // zero and not NaN.
    const auto zero = lenses::parametric_var(ladder, StatMatrix(3, std::vector<double>(3, 0.0)), 0.975).value();
    EXPECT_EQ(zero.var, 0.0);
    for (const auto& [label, v] : zero.allocation) EXPECT_EQ(v, 0.0);
    // An empty ladder with an empty covariance matches in shape and has no risk.
    EXPECT_EQ(lenses::parametric_var({}, {}, 0.99).value().var, 0.0);
}

TEST(Pca, DiagonalCovarianceNeedsNoRotationAndTiesKeepLadderOrder) {
    const auto ladder = ladder_of({5.0, 7.0, 9.0});
    const auto rows = lenses::pca_from_covariance(ladder, {{1.0, 0.0, 0.0}, {0.0, 4.0, 0.0}, {0.0, 0.0, 1.0}}).value();
    // Components come in descending variance, so the second bucket leads with 4. The two variances
    // of 1 tie and stay in ladder order, 5 before 9. Exact comparison works because a diagonal
    // matrix leaves nothing to rotate.
    EXPECT_EQ(rows, (std::vector<PcaComponent>{{"PC1", 7.0, 4.0}, {"PC2", 5.0, 1.0}, {"PC3", 9.0, 1.0}}));
    // Each loading row is one component and its columns are the ladder buckets, so no rows simply
    // means no components.
    EXPECT_EQ(error_of(lenses::pca_from_loadings(ladder, {{1.0, 2.0}})),
              "loading columns vs ladder buckets: expected 3, got 2");
    EXPECT_EQ(error_of(lenses::pca_from_loadings(ladder, {{1.0, 2.0, INFINITY}})), "loadings L[0][2] is not finite: inf");
    EXPECT_TRUE(lenses::pca_from_loadings(ladder, {}).value().empty());
}

TEST(Pca, ACovarianceAsymmetricWithinTheToleranceMeansItsSymmetricPartToVarAndPca) {
    // The identity with 1e-9 above the diagonal passes the symmetry check; both
    // lenses then read (Q + Q^T) / 2, so they agree with that matrix given whole.
    const auto ladder = ladder_of({3.0, -1.0, 2.0});
    const StatMatrix skewed{{1.0, 1e-9, 1e-9}, {0.0, 1.0, 1e-9}, {0.0, 0.0, 1.0}};
    // Each off-diagonal pair averages to (1e-9 + 0) / 2 = 5e-10.
    const StatMatrix half{{1.0, 5e-10, 5e-10}, {5e-10, 1.0, 5e-10}, {5e-10, 5e-10, 1.0}};
    const auto pca = lenses::pca_from_covariance(ladder, skewed);
    ASSERT_TRUE(pca) << pca.error().display();
    EXPECT_EQ(*pca, lenses::pca_from_covariance(ladder, half).value());
    const auto var = lenses::parametric_var(ladder, skewed, 0.99).value();
    const auto symmetric = lenses::parametric_var(ladder, half, 0.99).value();
    // Equality is exact, so the skewed matrix has to be symmetrised before any arithmetic; reading
    // just one triangle would give 1e-9 or 0 in place of 5e-10.
    EXPECT_EQ(var.var, symmetric.var);
    EXPECT_EQ(var.allocation, symmetric.allocation);
}

TEST(Pca, JacobiDiagonalisesASymmetricMatrix) {
    const StatMatrix q{{4.0, 1.0, 0.5, 0.2}, {1.0, 3.0, 0.3, 0.1}, {0.5, 0.3, 2.0, 0.4}, {0.2, 0.1, 0.4, 1.0}};
    const auto eigen = lenses::jacobi_eigen(q).value();
    // Q v_k = lambda_k v_k for every column.
    for (std::size_t k = 0; k < 4; ++k) {
        // Eigenvectors are the columns of the result, hence the index order [j][k]. Testing the
        // defining equation leaves the order of the eigenvalues and the sign of each vector free.
        for (std::size_t i = 0; i < 4; ++i) {
            double qv = 0.0;
            for (std::size_t j = 0; j < 4; ++j) qv += q[i][j] * eigen.vectors[j][k];
            EXPECT_NEAR(qv, eigen.values[k] * eigen.vectors[i][k], 1e-13);
        }
    }
}

}  // namespace
}  // namespace zadezozad::analytics
