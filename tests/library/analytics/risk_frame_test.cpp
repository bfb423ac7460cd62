#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <cmath>
#include <memory>

#include "analytics/jacobian_join.hpp"
#include "analytics/lens_label.hpp"
#include "analytics/market_quote_id.hpp"
#include "analytics/risk_frame.hpp"
#include "risk_rows.hpp"

namespace zadezozad::analytics {
namespace {

using namespace testing;
using curves::CalibrationJacobian;
using curves::CurveRole;
using K = CurveId::Kind;

// Rows (role, date) against quotes (role, date): one row per pillar.
CalibrationJacobian jacobian(std::vector<CalibrationJacobian::RowLabel> rows, std::vector<std::vector<double>> matrix,
                             std::vector<CalibrationJacobian::RowLabel> quotes, std::vector<std::string> telescoping = {}) {
    const std::size_t n = quotes.size();
    CalibrationJacobian j(std::move(matrix), std::move(rows), std::move(quotes),
                          std::vector<std::optional<time::Period>>(n), std::vector<double>(n, 0.01));
    return std::move(j).with_telescoping(telescoping);
}

TEST(LensLabel, TextFormsAndEquality) {
    const Date d = ymd(2030, 1, 2);
    EXPECT_EQ(LensLabel::of_pillar(usd_discount(), d).to_string(), "discount:2030-01-02");
    EXPECT_EQ(LensLabel::of_pillar(named(K::Projection, "USD-SOFR"), d).to_string(), "USD-SOFR:2030-01-02");
    EXPECT_EQ(LensLabel::of_pillar(named(K::Credit, "ACME"), d).to_string(), "credit:ACME:2030-01-02");
    EXPECT_EQ(LensLabel::of_pillar(named(K::Repo, "GC"), d).to_string(), "repo:GC:2030-01-02");
    EXPECT_EQ(LensLabel::of_pillar(named(K::SecuritySpread, "XS1"), d).to_string(), "sec_spread:XS1:2030-01-02");
    EXPECT_EQ(LensLabel::of_pillar(named(K::Inflation, "CPI"), d).to_string(), "inflation:CPI:2030-01-02");
    EXPECT_EQ(LensLabel::text("PC1").to_string(), "PC1");
    // Discount labels of two collateral keys on one date are one label.
    EXPECT_EQ(LensLabel::of_pillar(CurveId::discount(recipes::CollateralSpec::cash("EUR")), d),
              LensLabel::of_pillar(usd_discount(), d));
    EXPECT_NE(LensLabel::dated(LensLabel::Kind::Credit, "A", d), LensLabel::dated(LensLabel::Kind::Repo, "A", d));
    EXPECT_NE(LensLabel::dated(LensLabel::Kind::Credit, "A", d), LensLabel::dated(LensLabel::Kind::Credit, "B", d));
}

TEST(MarketQuoteId, DebugFormAndSortOrder) {
    const MarketQuoteId sofr{CurveRole::forward("USD-SOFR"), ymd(2030, 1, 2)};
    EXPECT_EQ(sofr.debug(), R"(MarketQuoteId { role: Forward("USD-SOFR"), maturity: 2030-01-02 })");
    std::vector<MarketQuoteId> ids{
        {{CurveRole::Kind::Inflation, "CPI"}, ymd(2027, 1, 1)},
        {CurveRole::forward("USD-SOFRX"), ymd(2027, 1, 1)},
        {CurveRole::forward("USD-SOFR"), ymd(2031, 1, 1)},
        {CurveRole::forward("USD-SOFR"), ymd(2028, 1, 1)},
        {CurveRole::discount(), ymd(2040, 1, 1)},
        {{CurveRole::Kind::Credit, "ACME"}, ymd(2026, 6, 1)},
    };
    std::stable_sort(ids.begin(), ids.end(),
                     [](const auto& a, const auto& b) { return quote_diff::sort_key(a) < quote_diff::sort_key(b); });
    std::vector<std::string> order;
    for (const auto& id : ids) order.push_back(id.role.debug() + "@" + id.maturity.to_string());
    EXPECT_EQ(order, (std::vector<std::string>{
                         "Discount@2040-01-01", R"(Forward("USD-SOFR")@2028-01-01)", R"(Forward("USD-SOFR")@2031-01-01)",
                         R"(Forward("USD-SOFRX")@2027-01-01)", R"(Credit("ACME")@2026-06-01)",
                         R"(Inflation("CPI")@2027-01-01)"}));
}

TEST(RiskFrame, ByRoleFollowsDeskOrderAndSkipsUnfedRoles) {
    const Date d = ymd(2028, 1, 10);
    const auto frame = frame_of({pillar(usd_discount(), d, 1.0), pillar(named(K::Projection, "SOFR"), d, 2.0),
                                 pillar(usd_discount(), ymd(2030, 1, 9), 0.5), fx("EUR", "USD", 3.0),
                                 fx("GBP", "USD", -1.0), meeting(d, 9.0), vol(2, 3, 4.0)});
    const auto roles = frame.by_role();
    ASSERT_EQ(roles.size(), 3u);
    EXPECT_EQ(code(roles[0].first), "PROJECTION");
    EXPECT_EQ(roles[0].second, 2.0);
    EXPECT_EQ(code(roles[1].first), "DISCOUNT_COLLATERAL");
    EXPECT_EQ(roles[1].second, 1.5);
    EXPECT_EQ(code(roles[2].first), "FX");
    EXPECT_EQ(roles[2].second, 2.0);
    // Curves keep their order of first appearance.
    const auto curves = frame.by_curve();
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].first, usd_discount());
    EXPECT_EQ(frame_of({meeting(d, 1.0)}).by_role().size(), 0u);
    // A role whose contributions cancel is still reported.
    EXPECT_EQ(frame_of({fx("EUR", "USD", 1.0), fx("EUR", "USD", -1.0)}).by_role().size(), 1u);
    EXPECT_EQ(frame.vol_nodes().at(0).first, "USD swaption vol 2x3");
}

TEST(TenorBucketSchema, TenorsAreDatedSortedAndDeduplicated) {
    const std::vector<std::string> tenors{"5Y", "2Y", "24M"};
    const auto schema = TenorBucketSchema::from_tenors(kToday, tenors).value();
    std::vector<std::string> labels;
    for (const auto& b : schema.buckets()) labels.push_back(b.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"0-2Y", "2Y-5Y", "5Y+"}));
    EXPECT_EQ(schema.buckets()[0].from, kToday);
    EXPECT_EQ(schema.buckets()[0].to, ymd(2028, 1, 9));
    EXPECT_EQ(schema.buckets()[2].to, Date::max());

    const auto open = TenorBucketSchema::from_tenors(kToday, {}).value();
    ASSERT_EQ(open.buckets().size(), 1u);
    EXPECT_EQ(open.buckets()[0].label, "0+");

    const struct {
        std::string tenor;
        std::string message;
    } refused[] = {
        {"2Q", "invalid period: 2Q"},
        // Parses, but its date is off the calendar: refused rather than overflowing.
        {"1000000Y", "invalid period: 1000000Y"},
        {"-2147483647M", "invalid period: -2147483647M"},
    };
    for (const auto& c : refused) {
        const std::vector<std::string> one{"1Y", c.tenor};
        EXPECT_EQ(TenorBucketSchema::from_tenors(kToday, one).error().display(), c.message);
    }
}

TEST(RiskFrame, TenorBucketsPutBoundariesInTheLaterBucket) {
    const std::vector<std::string> tenors{"2Y", "5Y"};
    const auto schema = TenorBucketSchema::from_tenors(kToday, tenors).value();
    const auto frame = frame_of({
        pillar(usd_discount(), ymd(2028, 1, 9), 1.0),          // exactly on the 2Y boundary
        pillar(named(K::Credit, "ACME"), ymd(2027, 1, 9), 2.0),  // credit: not on the rates axis
        meeting(ymd(2026, 3, 18), 4.0),
        fixing("SOFR", ymd(2026, 1, 7), 8.0),                   // before today: in no bucket
        fixing("SOFR", ymd(2026, 2, 7), 16.0),
        fx("EUR", "USD", 32.0),
    });
    const auto all = frame.tenor_buckets(schema);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (std::pair<std::string, double>{"0-2Y", 22.0}));
    EXPECT_EQ(all[1], (std::pair<std::string, double>{"2Y-5Y", 1.0}));
    EXPECT_EQ(all[2], (std::pair<std::string, double>{"5Y+", 0.0}));
    const auto rates = frame.tenor_buckets_on_axis(schema, RiskAxis::Rates);
    EXPECT_EQ(rates[0].second, 4.0);
    EXPECT_EQ(rates[1].second, 1.0);
    EXPECT_EQ(frame.tenor_buckets_on_axis(schema, RiskAxis::Credit)[0].second, 2.0);

    const auto by_curve = frame.tenor_buckets_by_curve(schema);
    ASSERT_EQ(by_curve.size(), 2u);
    EXPECT_TRUE(std::signbit(by_curve[0].second[0].second));  // an empty bucket of a curve is -0.0
    EXPECT_EQ(by_curve[0].second[1].second, 1.0);
}

TEST(TenorBucketSchema, PerPillarGivesOneDayPerDistinctDate) {
    const auto schema = TenorBucketSchema::per_pillar({ymd(2030, 1, 9), ymd(2028, 1, 10), ymd(2030, 1, 9)});
    ASSERT_EQ(schema.buckets().size(), 2u);
    EXPECT_EQ(schema.buckets()[0], (TenorBucket{"2028-01-10", ymd(2028, 1, 10), ymd(2028, 1, 11)}));
    EXPECT_EQ(schema.buckets()[1].label, "2030-01-09");
}

TEST(RiskFrame, NodeLadderListsPillarsUnaggregated) {
    const Date d = ymd(2028, 1, 10);
    const auto ladder =
        frame_of({pillar(usd_discount(), d, 1.0), fx("EUR", "USD", 1.0),
                  pillar(CurveId::discount(recipes::CollateralSpec::cash("EUR")), d, 2.0)})
            .node_ladder();
    ASSERT_EQ(ladder.size(), 2u);
    EXPECT_EQ(ladder[0].first.to_string(), "discount:2028-01-10");
    EXPECT_EQ(ladder[1].first.to_string(), "discount:2028-01-10");
}

class ParFlip : public ::testing::Test {
protected:
    const Date d1 = ymd(2027, 1, 11);
    const Date d2 = ymd(2031, 1, 9);
    // Two pillars of discount against two quotes.
    CalibrationJacobian discount_only(std::vector<std::string> telescoping = {}) const {
        return jacobian({{CurveRole::discount(), d1}, {CurveRole::discount(), d2}}, {{1.0, 0.0}, {0.5, 2.0}},
                        {{CurveRole::discount(), d1}, {CurveRole::discount(), d2}}, std::move(telescoping));
    }
};

TEST_F(ParFlip, ChainRuleOverPillarsInQuoteOrder) {
    const auto frame = frame_of({pillar(usd_discount(), d1, 10.0), pillar(usd_discount(), d2, 100.0), fx("EUR", "USD", 7.0)});
    const auto rows = frame.par_rate_sensitivities(discount_only()).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, 10.0 * 1.0 + 100.0 * 0.5);
    EXPECT_EQ(rows[1].value, 100.0 * 2.0);
    EXPECT_EQ(rows[1].quote, (MarketQuoteId{CurveRole::discount(), d2}));
}

TEST_F(ParFlip, KnotRowsChainThroughThePillarTheyStandOn) {
    // A step curve's meeting and turn rows are its pillars' risk under another
    // name: both flips chain them like the pillar rows; a knot that names no
    // pillar has no Jacobian row to join.
    using Pillar = MarketInputId::CurvePillar;
    const auto on = [](Date date, std::uint64_t node) {
        return std::make_shared<const Pillar>(date, node, usd_discount());
    };
    const RiskRow on_meeting{
        MarketInputId{MarketInputId::MeetingKnot{{time::CentralBank::Fed, ymd(2026, 12, 9)}, on(d1, 0)}}, 10.0};
    const RiskRow on_turn{MarketInputId{MarketInputId::TurnKnot{d2, on(d2, 1)}}, 100.0};
    auto keyed = discount_only();
    keyed.set_pinned_key(recipes::CollateralSpec::cash("USD"));
    const auto frame = frame_of({on_meeting, on_turn, meeting(d1, 1e6)}, {keyed});
    for (const auto& rows : {frame.par_rate_sensitivities(keyed).value(), frame.par_rate_sensitivities_auto().value()}) {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].value, 10.0 * 1.0 + 100.0 * 0.5);
        EXPECT_EQ(rows[1].value, 100.0 * 2.0);
    }
}

TEST_F(ParFlip, ProjectionFallsBackToDiscountOnlyForTelescopedIndices) {
    const auto frame = frame_of({pillar(named(K::Projection, "USD-SOFR"), d1, 10.0)});
    // No telescoping names: every projection may fall back.
    EXPECT_EQ(frame.par_rate_sensitivities(discount_only()).value()[0].value, 10.0);
    EXPECT_EQ(frame.par_rate_sensitivities(discount_only({"USD-SOFR"})).value()[0].value, 10.0);
    const auto refused = frame.par_rate_sensitivities(discount_only({"EUR-ESTR"}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              R"(risk pillar Forward("USD-SOFR")@2027-01-11 has no row in the supplied Jacobian (wrong or stale Jacobian))");
    // A credit pillar never falls back.
    EXPECT_FALSE(jacobian_join::row_for(discount_only(), {CurveRole::Kind::Credit, "ACME"}, d1));
    EXPECT_FALSE(jacobian_join::row_for(discount_only(), CurveRole::discount(), ymd(2027, 1, 12)));
}

TEST_F(ParFlip, AutoAttributesEachPillarToTheFirstCoveringJacobian) {
    const auto other = jacobian({{CurveRole::discount(), d1}}, {{3.0}}, {{CurveRole::discount(), ymd(2027, 2, 1)}});
    const auto unrelated = jacobian({{CurveRole::discount(), ymd(2040, 1, 1)}}, {{1.0}}, {{CurveRole::discount(), ymd(2040, 1, 1)}});
    const auto frame = frame_of({pillar(usd_discount(), d1, 10.0), pillar(named(K::Credit, "ACME"), d2, 5.0)},
                                {discount_only(), other, unrelated});
    const auto rows = frame.par_rate_sensitivities_auto().value();
    // The first Jacobian claims d1; the second and third claim nothing; the credit pillar is dropped.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, 10.0);
    EXPECT_EQ(rows[1].value, 0.0);
    EXPECT_TRUE(frame_of({pillar(usd_discount(), d1, 1.0)}).par_rate_sensitivities_auto().value().empty());
}

TEST_F(ParFlip, AutoJoinsEachPillarOnlyToTheJacobianSolvedForItsCurve) {
    // Curves 1 (USD's), 2 (EUR's) and 3 (an FX layer's) were solved with a
    // Jacobian each; curve 4 by a calibration whose Jacobian is not held.
    const auto solved_for = [](CalibrationJacobian j, curves::CurveOrigin origin, std::optional<std::string> key) {
        j.set_row_origins(std::vector<curves::CurveOrigin>(j.row_labels().size(), origin));
        if (key) j.set_pinned_key(recipes::CollateralSpec::cash(*key));
        return j;
    };
    // Every Jacobian has a discount row on d1: only the curves tell them apart.
    const auto usd = solved_for(discount_only(), 1, "USD");
    const auto eur = solved_for(jacobian({{CurveRole::discount(), d1}}, {{3.0}}, {{CurveRole::discount(), ymd(2027, 2, 1)}}),
                                2, "EUR");
    const auto layer = solved_for(jacobian({{CurveRole::discount(), d1}}, {{5.0}}, {{CurveRole::discount(), ymd(2027, 3, 1)}}),
                                  3, std::nullopt);
    // A Jacobian that knows no curves reads by role the pillars of curves no calibration solved.
    const auto by_hand = jacobian({{CurveRole::discount(), d1}}, {{11.0}}, {{CurveRole::discount(), ymd(2027, 4, 1)}});
    const auto discount = [](std::string_view currency) { return CurveId::discount(recipes::CollateralSpec::cash(currency)); };
    const auto composed = CurveId::discount(recipes::CollateralSpec::collateralized("EUR", "USD"));
    const market::RiskVector risk{pillar(discount("EUR"), d1, 1000.0, 2),
                                  pillar(discount("GBP"), d1, 7.0),
                                  pillar(discount("JPY"), d1, 9.0, 4),
                                  pillar(usd_discount(), d1, 10.0, 1),
                                  pillar(usd_discount(), d2, 100.0, 1),
                                  pillar(composed, d1, 40.0),
                                  pillar(composed, d1, 50.0, 3),
                                  pillar(named(K::Projection, "EUR-ESTR"), d1, 30.0, 1),
                                  pillar(named(K::Projection, "USD-SOFR"), d1, 20.0, 1)};
    // EUR's own pillar; USD's curve in every role it is pinned in (the EUR
    // index on it too); the layer's pillar but not the composed curve's base;
    // the hand-built GBP curve to the Jacobian that knows no curves; curve 4
    // to nothing.
    const std::vector<double> expected{1000.0 * 3.0, 30.0 + 20.0 + 10.0 + 100.0 * 0.5, 100.0 * 2.0, 50.0 * 5.0,
                                       (7.0 + 40.0) * 11.0};
    const std::vector<CalibrationJacobian> attached{by_hand, layer, usd, eur};
    std::vector<std::size_t> order{0, 1, 2, 3};
    do {  // every attach order
        std::vector<CalibrationJacobian> list;
        for (const std::size_t j : order) list.push_back(attached[j]);
        const auto rows = frame_of(risk, list).par_rate_sensitivities_auto().value();
        std::vector<double> values;
        for (const auto& row : rows) values.push_back(row.value);
        // The keyed Jacobians by key, then the others in attach order.
        const bool layer_first = std::find(order.begin(), order.end(), 1u) < std::find(order.begin(), order.end(), 0u);
        std::vector<double> want = expected;
        if (!layer_first) std::swap(want[3], want[4]);
        EXPECT_EQ(values, want);
        ASSERT_EQ(rows.size(), 5u);
        // Each row carries the key of the calibration it was read through.
        EXPECT_EQ(rows[0].quote,
                  (MarketQuoteId{CurveRole::discount(), ymd(2027, 2, 1), recipes::CollateralSpec::cash("EUR")}));
    } while (std::next_permutation(order.begin(), order.end()));
    // Given explicitly, a Jacobian reads its own curve's rows in every role;
    // a curve it did not solve, built by hand or another calibration's, has
    // no row in it even on a date it has a row for.
    const auto own = frame_of({pillar(usd_discount(), d1, 10.0, 1), pillar(named(K::Projection, "USD-SOFR"), d2, 7.0, 1)});
    EXPECT_EQ(own.par_rate_sensitivities(usd).value()[1].value, 7.0 * 2.0);
    for (const auto& other : {pillar(discount("GBP"), d2, 7.0), pillar(discount("EUR"), d1, 1.0, 2),
                              pillar(discount("JPY"), d1, 1.0, 4)}) {
        const auto refused = frame_of({pillar(usd_discount(), d1, 10.0, 1), other}).par_rate_sensitivities(usd);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().date, std::get<market::MarketInputId::CurvePillar>(other.id.value).date);
    }
    EXPECT_FALSE(frame_of({pillar(discount("EUR"), d2, 1.0, 2)}).par_rate_sensitivities(eur));
    // One that knows no curves reads a pillar by role and date.
    EXPECT_EQ(frame_of({pillar(discount("GBP"), d1, 7.0)}).par_rate_sensitivities(by_hand).value()[0].value, 77.0);
    // A Jacobian that knows no curves stands for no projection its calibration did not telescope.
    const CurveRole estr = CurveRole::forward("EUR-ESTR");
    CalibrationJacobian keyed = by_hand;
    keyed.set_pinned_key(recipes::CollateralSpec::cash("EUR"));
    EXPECT_FALSE(jacobian_join::row_for(keyed, estr, d1));
    EXPECT_EQ(jacobian_join::row_for(by_hand, estr, d1), 0u);
}

TEST_F(ParFlip, AutoJoinsEachPillarUnderItsOwnCurveWhenCurvesInterleave) {
    // Rows of one curve need not be adjacent: each pillar must join under its
    // own curve's role, as the explicit flip (role per row) does.
    const CurveRole sofr = CurveRole::forward("USD-SOFR");
    const auto both = jacobian({{CurveRole::discount(), d1}, {sofr, d1}, {CurveRole::discount(), d2}, {sofr, d2}},
                               {{1.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {0.5, 0.0, 2.0}, {0.0, 0.25, 7.0}},
                               {{CurveRole::discount(), d1}, {sofr, d1}, {CurveRole::discount(), d2}});
    const auto projection = named(K::Projection, "USD-SOFR");
    const auto frame = frame_of({pillar(usd_discount(), d1, 10.0), pillar(projection, d1, 20.0),
                                 pillar(usd_discount(), d2, 100.0), pillar(projection, d2, 1000.0),
                                 pillar(named(K::Credit, "ACME"), d1, 5.0)},
                                {both});
    const auto rows = frame.par_rate_sensitivities_auto().value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value, 10.0 + 100.0 * 0.5);
    EXPECT_EQ(rows[1].value, 20.0 * 3.0 + 1000.0 * 0.25);
    EXPECT_EQ(rows[2].value, 100.0 * 2.0 + 1000.0 * 7.0);
    const auto credit_free = frame_of({frame.risk.begin(), frame.risk.end() - 1}, {both});
    EXPECT_EQ(rows, credit_free.par_rate_sensitivities(both).value());
}

TEST_F(ParFlip, LadderRowsShareTheJacobiansLabelsBuiltOnce) {
    const CurveRole acme{CurveRole::Kind::Credit, "ACME"};
    const auto mixed = jacobian({{CurveRole::discount(), d1}, {acme, d2}}, {{1.0, 0.0}, {0.0, 2.0}},
                                {{CurveRole::discount(), d1}, {acme, d2}});
    const auto labels = mixed.quote_labels();
    EXPECT_EQ(*labels, (std::vector<std::string>{"discount:2027-01-11", "credit:ACME:2031-01-09"}));
    EXPECT_EQ(mixed.quote_labels(), labels);  // built once
    const CalibrationJacobian copy = mixed;
    EXPECT_EQ(copy.quote_labels(), labels);

    // Two ladders on one Jacobian point at the same texts, which equal the
    // labels built fresh from each row's quote.
    const auto frame = frame_of({pillar(usd_discount(), d1, 10.0), pillar(named(K::Credit, "ACME"), d2, 5.0)}, {mixed});
    const auto first = frame.par_rate_sensitivities_auto().value();
    const auto second = frame.par_rate_sensitivities(mixed).value();
    ASSERT_EQ(first.size(), 2u);
    for (std::size_t q = 0; q < first.size(); ++q) {
        ASSERT_TRUE(first[q].label);
        EXPECT_EQ(*first[q].label, first[q].quote.label());
        EXPECT_EQ(first[q].label.get(), &(*labels)[q]);
        EXPECT_EQ(second[q].label.get(), first[q].label.get());
    }

    // A Jacobian given other columns by assignment labels them afresh, and
    // rows already read keep the texts of the columns they were read from.
    CalibrationJacobian reassigned = mixed;
    reassigned = discount_only();
    EXPECT_EQ(*reassigned.quote_labels(), (std::vector<std::string>{"discount:2027-01-11", "discount:2031-01-09"}));
    EXPECT_EQ(*first[1].label, "credit:ACME:2031-01-09");
}

TEST_F(ParFlip, ThreadsBuildingTheLabelsAtOnceAgreeOnOne) {
    const auto fresh = discount_only();
    std::vector<std::shared_ptr<const std::vector<std::string>>> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&fresh, &slot] { slot = fresh.quote_labels(); });
    for (auto& thread : threads) thread.join();
    for (const auto& labels : seen) EXPECT_EQ(labels, seen.front());
    EXPECT_EQ(fresh.quote_labels(), seen.front());
}

TEST_F(ParFlip, RowShorterThanTheQuotesIsRefusedNotRead) {
    const auto ragged = jacobian({{CurveRole::discount(), d1}, {CurveRole::discount(), d2}}, {{1.0, 0.0}, {0.5}},
                                 {{CurveRole::discount(), d1}, {CurveRole::discount(), d2}});
    const auto frame = frame_of({pillar(usd_discount(), d2, 1.0)}, {ragged});
    const std::string text =
        "malformed Jacobian: row 1 for risk pillar Discount@2031-01-09 has 1 entries, expected one per quote (2)";
    EXPECT_EQ(frame.par_rate_sensitivities(ragged).error().display(), text);
    EXPECT_EQ(frame.par_rate_sensitivities_auto().error().display(), text);
    // Fewer matrix rows than row labels is the same fault.
    const auto missing = jacobian({{CurveRole::discount(), d1}, {CurveRole::discount(), d2}}, {{1.0, 0.0}},
                                  {{CurveRole::discount(), d1}, {CurveRole::discount(), d2}});
    EXPECT_FALSE(frame.par_rate_sensitivities(missing));
}

}  // namespace
}  // namespace zadezozad::analytics
