#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "analytics/measures.hpp"
#include "risk_rows.hpp"

namespace zadezozad::analytics {
namespace {

using namespace testing;
using curves::CalibrationJacobian;
using curves::CurveRole;
using K = CurveId::Kind;

const Date kPillar = ymd(2027, 1, 11);

CurveId usd() { return usd_discount(); }
RiskRow fx(double value) { return testing::fx("EUR", "USD", value); }
RiskRow vol(std::uint64_t i, double value) { return testing::vol(i, 0, value); }

// One discount and one credit pillar, each calibrated to one quote.
CalibrationJacobian two_curve_jacobian() {
    const Date credit_pillar = ymd(2031, 6, 20);
    return CalibrationJacobian({{2.0, 0.0}, {0.0, 3.0}},
                               {{CurveRole::discount(), kPillar}, {{CurveRole::Kind::Credit, "ACME"}, credit_pillar}},
                               {{CurveRole::discount(), kPillar}, {{CurveRole::Kind::Credit, "ACME"}, credit_pillar}},
                               {std::nullopt, std::nullopt}, {0.03, 0.01});
}

MeasureReport report(const RiskFrame& frame, std::vector<Measure> list, const MeasureInputs& inputs = {}) {
    return measures::evaluate(frame, list, inputs).value();
}

TEST(Measure, KeysFollowAxisQuoteFlagAndGrouping) {
    using G = Grouping;
    using A = RiskAxis;
    const struct {
        Measure measure;
        std::string_view key;
    } cases[] = {
        {Measure::pv(), "PV"},
        {Measure::risk(A::Rates, G::Total), "ZERO_DV01"},
        {Measure::risk(A::Rates, G::Buckets), "ZERO_DV01_BUCKETED"},
        {Measure::risk(A::Rates, G::ByCurve), "ZERO_DV01_BY_CURVE"},
        {Measure::risk(A::Rates, G::ByRole), "ZERO_DV01_BY_ROLE"},
        {Measure::risk(A::Rates, G::Total, true), "PAR_DV01_BUCKETED"},
        {Measure::risk(A::Rates, G::ByRole, true), "PAR_DV01_BUCKETED"},
        {Measure::risk(A::Credit, G::Buckets), "CS01"},
        {Measure::risk(A::Credit, G::Total, true), "CS01_BUCKETED"},
        {Measure::risk(A::Fx, G::Buckets), "FX_DELTA"},
        {Measure::risk(A::Inflation, G::Total), "INFLATION_DV01"},
        {Measure::risk(A::Inflation, G::ByCurve), "INFLATION_DV01_BUCKETED"},
        {Measure::risk(A::Spread, G::Total), "SPREAD_DV01"},
        {Measure::risk(A::Spread, G::Buckets), "SPREAD_DV01_BUCKETED"},
        {Measure::risk(A::Repo, G::Total), "REPO_DV01"},
        {Measure::risk(A::Repo, G::ByRole), "REPO_DV01_BUCKETED"},
        {Measure::risk(A::Vega, G::Total), "VEGA"},
        {Measure::risk(A::Vega, G::Buckets), "VEGA_BY_SURFACE"},
        {Measure::gamma(0), "GAMMA"},
        {Measure::theta(), "THETA"},
        {Measure::var(0.99), "VAR"},
        {Measure::pca_risk(), "PCA_RISK"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.measure.name(), c.key);
}

TEST(Measures, InputlessMeasuresHaveNoValue) {
    const auto frame = frame_of({fx(2.0), vol(0, 1.0)});
    const auto out = report(frame, {Measure::pv(), Measure::risk(RiskAxis::Rates, Grouping::Total),
                                    Measure::risk(RiskAxis::Rates, Grouping::ByRole), Measure::theta(),
                                    Measure::gamma(0), Measure::var(0.99), Measure::pca_risk(),
                                    Measure::risk(RiskAxis::Rates, Grouping::Total, true)});
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(std::get<double>(out[0].second), 123.0);
    EXPECT_TRUE(std::holds_alternative<NoValue>(out[1].second));
    const auto& roles = std::get<ByRole>(out[2].second).rows;
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].first, DeskRole::Fx);
    EXPECT_DOUBLE_EQ(roles[0].second, 2e-4);
    for (std::size_t k = 3; k < out.size(); ++k) EXPECT_TRUE(std::holds_alternative<NoValue>(out[k].second)) << k;
    EXPECT_TRUE(report(frame, {}).empty());
}

TEST(Measures, SuppliedThetaAndGammaAnswerOnlyTheirTag) {
    MeasureInputs inputs;
    inputs.theta = -3.5;
    inputs.gamma = std::pair{7.0, std::uint8_t{1}};
    const auto out = report(frame_of({}), {Measure::theta(), Measure::gamma(1), Measure::gamma(0)}, inputs);
    EXPECT_EQ(std::get<double>(out[0].second), -3.5);
    EXPECT_EQ(std::get<double>(out[1].second), 7.0);
    EXPECT_TRUE(std::holds_alternative<NoValue>(out[2].second));
}

// A covariance sized to another ladder, or loadings that do not fit, leave
// the measure without a value; what is wrong on every frame is refused.
TEST(Measures, VarAndPcaReadTheNodeLadderAndRefuseWhatNoFrameCouldUse) {
    const auto frame = frame_of({pillar(usd(), kPillar, 3.0), pillar(usd(), ymd(2031, 1, 13), 4.0)});
    MeasureInputs inputs;
    inputs.covariance = Matrix{{1.0, 0.0}, {0.0, 1.0}};
    const auto out = report(frame, {Measure::var(0.99), Measure::pca_risk()}, inputs);
    EXPECT_NEAR(std::get<double>(out[0].second), 5.0 * 2.3263478740, 1e-7);
    const auto& pca = std::get<Pca>(out[1].second).rows;
    ASSERT_EQ(pca.size(), 2u);
    EXPECT_EQ(pca[0].variance, 1.0);
    MeasureInputs loadings;
    loadings.loadings = Matrix{{1.0, -1.0}};
    loadings.covariance = Matrix{{1.0}};  // misaligned, unused beside loadings
    const auto rows = std::get<Pca>(report(frame, {Measure::pca_risk()}, loadings)[0].second).rows;
    EXPECT_EQ(rows, (std::vector<PcaRow>{{"PC1", -1.0, std::nullopt}}));
    MeasureInputs other_ladder;
    other_ladder.covariance = Matrix{{1.0}};
    EXPECT_TRUE(std::holds_alternative<NoValue>(report(frame, {Measure::var(0.99)}, other_ladder)[0].second));
    const auto refusal = [&](std::vector<Measure> list, Matrix q) {
        MeasureInputs given;
        given.covariance = std::move(q);
        const auto out = measures::evaluate(frame, list, given);
        return out ? std::string("ok") : out.error().display();
    };
    EXPECT_EQ(refusal({Measure::var(1.5)}, {{1.0, 0.0}, {0.0, 1.0}}),
              "invalid VaR confidence level 1.5 — must be finite and in (0.5, 1)");
    EXPECT_EQ(refusal({Measure::pv(), Measure::var(0.99)}, {{std::nan(""), 0.0}, {0.0, 1.0}}),
              "covariance Q[0][0] is not finite: NaN");
    // Refused even where the frame's ladder would not have read it.
    EXPECT_EQ(refusal({Measure::pca_risk()}, {{-1.0}}), "covariance Q[0][0] = -1 is a negative variance");
    EXPECT_EQ(refusal({Measure::pv()}, {{-1.0}}), "ok");  // nothing reads it
    EXPECT_EQ(Measure::checked_var(1.0).error().display(),
              "invalid VaR confidence level 1 — must be finite and in (0.5, 1)");
    EXPECT_EQ(Measure::checked_var(0.975).value(), Measure::var(0.975));
    // A ladder whose variance overflows has no VaR to report.
    const auto huge = frame_of({pillar(usd(), kPillar, 1e200), pillar(usd(), ymd(2031, 1, 13), 1e200)});
    const auto overflow = measures::evaluate(huge, {Measure::var(0.99)}, inputs);
    ASSERT_FALSE(overflow);
    EXPECT_TRUE(overflow.error().display().ends_with("is not finite: inf")) << overflow.error().display();
}

// What reads no risk reports the same from a frame holding only the NPV, so
// a caller asking for it alone may skip the risk.
TEST(Measures, WhatReadsNoRiskReportsTheSameWithoutIt) {
    const auto full = frame_of({pillar(usd(), kPillar, 3.0), pillar(usd(), ymd(2031, 1, 13), 4.0), fx(2.0),
                                vol(0, 1.0)});
    const auto bare = frame_of({});
    MeasureInputs none, covariance, loadings, scalars;
    covariance.covariance = Matrix{{1.0, 0.0}, {0.0, 1.0}};
    loadings.loadings = Matrix{{1.0, -1.0}};
    scalars.theta = -3.5;
    scalars.gamma = std::pair{7.0, std::uint8_t{0}};
    const std::vector<Measure> each = {Measure::pv(), Measure::theta(), Measure::gamma(0), Measure::var(0.99),
                                       Measure::pca_risk(), Measure::risk(RiskAxis::Rates, Grouping::Total),
                                       Measure::risk(RiskAxis::Fx, Grouping::Total),
                                       Measure::risk(RiskAxis::Rates, Grouping::Total, true)};
    std::size_t skipped = 0;
    for (const MeasureInputs* inputs : {&none, &covariance, &loadings, &scalars}) {
        for (const Measure& measure : each) {
            const std::vector<Measure> list{Measure::pv(), measure};
            const bool reads = measures::reads_risk(list, *inputs);
            const bool scalar = measure.kind == Measure::Kind::Theta || measure.kind == Measure::Kind::Gamma ||
                                measure.kind == Measure::Kind::Pv;
            if (scalar) EXPECT_FALSE(reads) << measure.name();
            if (measure.kind == Measure::Kind::Risk) EXPECT_TRUE(reads) << measure.name();
            if (reads) continue;
            ++skipped;
            EXPECT_EQ(report(full, list, *inputs), report(bare, list, *inputs)) << measure.name();
        }
    }
    EXPECT_GT(skipped, 12u);
    EXPECT_FALSE(measures::reads_risk({}, covariance));
}

TEST(Measures, BucketsReportEveryBucketAndTheDefaultGridIncludesEveryDatedRow) {
    const Date credit_date = ymd(2029, 3, 20);
    const Date fixing_date = ymd(2026, 2, 2);
    const auto frame = frame_of({pillar(usd(), kPillar, 10.0), pillar(CurveId::named(K::Credit, "ACME"), credit_date, 5.0),
                                 {MarketInputId{MarketInputId::Fixing{"SOFR", fixing_date}}, 1.0}});
    const std::vector<std::string> tenors{"2Y", "5Y"};
    const auto out = report(frame, {Measure::risk(RiskAxis::Rates, Grouping::Buckets, false, tenors),
                                    Measure::risk(RiskAxis::Rates, Grouping::Buckets),
                                    Measure::risk(RiskAxis::Rates, Grouping::Buckets, false, std::vector<std::string>{"2X"})});
    const auto& tenored = std::get<Labelled>(out[0].second).rows;
    ASSERT_EQ(tenored.size(), 3u);
    EXPECT_EQ(tenored[0].first, "0-2Y");
    EXPECT_DOUBLE_EQ(tenored[0].second, 1e-3);
    EXPECT_EQ(tenored[1].second, 0.0);
    EXPECT_EQ(tenored[2].first, "5Y+");
    const auto& grid = std::get<Labelled>(out[1].second).rows;
    ASSERT_EQ(grid.size(), 3u);
    EXPECT_EQ(grid[0], (std::pair<std::string, double>{"2026-02-02", 0.0}));  // the fixing's date, zero on rates
    EXPECT_DOUBLE_EQ(grid[1].second, 1e-3);
    EXPECT_EQ(grid[2], (std::pair<std::string, double>{"2029-03-20", 0.0}));  // the credit pillar's date
    EXPECT_TRUE(std::holds_alternative<NoValue>(out[2].second));
}

TEST(Measures, ParLaddersSplitCreditFromRates) {
    const Date credit_pillar = ymd(2031, 6, 20);
    const auto frame = frame_of({pillar(usd(), kPillar, 10.0), pillar(CurveId::named(K::Credit, "ACME"), credit_pillar, 4.0)},
                                {two_curve_jacobian()});
    const auto out = report(frame, {Measure::risk(RiskAxis::Rates, Grouping::Total, true),
                                    Measure::risk(RiskAxis::Credit, Grouping::Total, true),
                                    Measure::risk(RiskAxis::Fx, Grouping::Total, true)});
    const auto& rates = std::get<Par>(out[0].second).rows;
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_DOUBLE_EQ(rates[0].value, 20.0 * 1e-4);
    const auto& credit = std::get<Par>(out[1].second).rows;
    ASSERT_EQ(credit.size(), 1u);
    EXPECT_EQ(credit[0].quote.role.name, "ACME");
    EXPECT_DOUBLE_EQ(credit[0].value, 12.0 * 1e-4);
    EXPECT_TRUE(std::holds_alternative<NoValue>(out[2].second));

    // An explicit Jacobian overrides the frame's, and one lacking a pillar gives no value.
    const CalibrationJacobian stale({{1.0}}, {{CurveRole::discount(), ymd(2040, 1, 1)}},
                                    {{CurveRole::discount(), ymd(2040, 1, 1)}}, {std::nullopt}, {0.03});
    MeasureInputs inputs;
    inputs.jacobian = &stale;
    EXPECT_TRUE(std::holds_alternative<NoValue>(
        report(frame, {Measure::risk(RiskAxis::Rates, Grouping::Total, true)}, inputs)[0].second));
    EXPECT_TRUE(std::holds_alternative<NoValue>(
        report(frame_of({pillar(usd(), kPillar, 1.0)}), {Measure::risk(RiskAxis::Rates, Grouping::Total, true)})[0].second));
}

TEST(Measures, TotalsAgreeWithTheirGroupings) {
    const auto frame = frame_of({fx(2.0), {MarketInputId{MarketInputId::FxSpot{{"GBP", "USD"}}}, 3.0}, vol(0, 0.25),
                                 vol(1, 0.5), pillar(CurveId::named(K::Inflation, "CPI"), kPillar, 8.0)});
    const auto out = report(frame, {Measure::risk(RiskAxis::Fx, Grouping::Total), Measure::risk(RiskAxis::Fx, Grouping::Buckets),
                                    Measure::risk(RiskAxis::Vega, Grouping::Total), Measure::risk(RiskAxis::Vega, Grouping::Buckets),
                                    Measure::risk(RiskAxis::Inflation, Grouping::Total),
                                    Measure::risk(RiskAxis::Inflation, Grouping::Buckets),
                                    Measure::risk(RiskAxis::Rates, Grouping::ByRole),
                                    Measure::risk(RiskAxis::Repo, Grouping::Total)});
    EXPECT_DOUBLE_EQ(std::get<double>(out[0].second), 5e-4);
    const auto& pairs = std::get<Labelled>(out[1].second).rows;
    EXPECT_EQ(pairs[1].first, "GBP/USD");
    EXPECT_DOUBLE_EQ(pairs[0].second + pairs[1].second, std::get<double>(out[0].second));
    EXPECT_DOUBLE_EQ(std::get<double>(out[2].second), 0.0075);
    const auto& nodes = std::get<Labelled>(out[3].second).rows;
    EXPECT_EQ(nodes[1].first, "USD swaption vol 1x0");
    EXPECT_DOUBLE_EQ(nodes[0].second + nodes[1].second, 0.0075);
    EXPECT_DOUBLE_EQ(std::get<double>(out[4].second), 8e-4);
    EXPECT_EQ(std::get<Labelled>(out[5].second).rows[0].first, "CPI:2027-01-11");
    // FX_DELTA equals the FX row of the by-role fold.
    EXPECT_EQ(std::get<ByRole>(out[6].second).rows.back().second, std::get<double>(out[0].second));
    EXPECT_TRUE(std::holds_alternative<NoValue>(out[7].second));
}

}  // namespace
}  // namespace zadezozad::analytics
