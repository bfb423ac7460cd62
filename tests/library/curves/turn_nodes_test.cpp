#include "curves/turn_nodes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "curves/piecewise_discount_curve.hpp"

namespace zadezozad::curves {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2026, 3, 16);

// Pillars with a different level in each segment, so that a derived node off
// its segment's level shows.
PiecewiseDiscountCurve curve_on(const std::vector<std::pair<Date, double>>& zeros) {
    return PiecewiseDiscountCurve::from_zero_rates(kRef, zeros, Interpolation::LogLinear).value();
}

double overnight(const YieldCurve& curve, Date day) {
    return curve.forward_rate(day, day.add_days(1).value()).value();
}

TEST(CurvesTurnNodes, RefusesTurnsTheCurveCannotHold) {
    const std::vector<Date> pillars{ymd(2026, 6, 17), ymd(2026, 7, 1), ymd(2027, 3, 18)};
    const struct {
        std::vector<TurnWindow> turns;
        std::string text;
    } cases[] = {
        {{{ymd(2026, 3, 13), ymd(2026, 7, 1)}},
         "the turn from 2026-03-13 to 2026-07-01 starts before the curve's reference date 2026-03-16"},
        {{{ymd(2026, 6, 30), ymd(2026, 7, 2)}}, "the turn from 2026-06-30 to 2026-07-02 does not end on a pillar of the curve"},
        {{{ymd(2026, 6, 10), ymd(2026, 7, 1)}},
         "the turn from 2026-06-10 to 2026-07-01 holds the pillar 2026-06-17: a turn's rate lies on its own days alone"},
        {{{ymd(2026, 6, 20), ymd(2026, 7, 1)}, {ymd(2026, 6, 18), ymd(2026, 6, 30)}},
         "the turn from 2026-06-18 to 2026-06-30 does not end on a pillar of the curve"},
        {{{ymd(2026, 6, 30), ymd(2026, 7, 1)}, {ymd(2026, 6, 20), ymd(2026, 7, 1)}},
         "the turn from 2026-06-20 to 2026-07-01 ends on the pillar of another turn"},
    };
    for (const auto& c : cases) {
        const auto placed = turn_nodes(kRef, pillars, c.turns);
        ASSERT_FALSE(placed) << c.text;
        EXPECT_EQ(placed.error().display(), c.text);
    }
    // Overlapping turns, each on a pillar of its own.
    const std::vector<Date> ends{ymd(2026, 6, 30), ymd(2026, 7, 1)};
    const TurnWindow overlapping[] = {{ymd(2026, 6, 29), ymd(2026, 6, 30)}, {ymd(2026, 6, 28), ymd(2026, 7, 1)}};
    EXPECT_EQ(turn_nodes(kRef, ends, overlapping).error().display(),
              "the turn from 2026-06-28 to 2026-07-01 overlaps the turn from 2026-06-29 to 2026-06-30");
    // A turn alone on the curve: no pillar sets the level of the days around it.
    const std::vector<Date> alone{ymd(2027, 1, 1)};
    const TurnWindow year_end[] = {{ymd(2026, 12, 31), ymd(2027, 1, 1)}};
    EXPECT_EQ(turn_nodes(kRef, alone, year_end).error().display(),
              "the turn from 2026-12-31 to 2027-01-01 has no pillar after it or before it to set the level of the "
              "days around it");
    EXPECT_EQ(turn_nodes(kRef, alone, year_end).error().date, ymd(2027, 1, 1));
}

// Two turns in one segment, one in the next and one past the last pillar:
// each turn's days carry its own rate, every other day of a segment the
// level its closing pillar sets, and the days past a last turn the level of
// the segment before it.
TEST(CurvesTurnNodes, TurnsLieOnTheirOwnDaysAndTheSegmentKeepsOneLevel) {
    const Date p0 = ymd(2026, 6, 17), p1 = ymd(2026, 12, 9), p2 = ymd(2027, 3, 22), p3 = ymd(2027, 9, 1);
    const TurnWindow q2{ymd(2026, 6, 30), ymd(2026, 7, 1)};
    const TurnWindow q3{ymd(2026, 9, 30), ymd(2026, 10, 1)};
    const TurnWindow year_end{ymd(2026, 12, 31), ymd(2027, 1, 4)};
    const TurnWindow tail{ymd(2027, 9, 30), ymd(2027, 10, 1)};
    const auto plain = curve_on({{p0, 0.030}, {q2.end, 0.031}, {q3.end, 0.033}, {p1, 0.032}, {year_end.end, 0.034},
                                 {p2, 0.035}, {p3, 0.036}, {tail.end, 0.040}});
    const TurnWindow turns[] = {tail, q3, q2, year_end};
    const PiecewiseDiscountCurve curve = plain.with_turns(turns).value();

    EXPECT_EQ(curve.pillar_count(), 8u);
    EXPECT_EQ(curve.pillar_dates(), plain.pillar_dates());
    // The turn starts and a node one day past the last turn.
    EXPECT_EQ(curve.dates().size(), plain.dates().size() + 5);
    for (std::size_t p = 0; p < curve.pillar_count(); ++p) {
        EXPECT_EQ(curve.pillar_log_df(p).value(), plain.pillar_log_df(p).value()) << p;
    }
    const auto level_between = [&](Date from, Date to, double level) {
        for (Date d = from; d < to; d = d.add_days(1).value()) EXPECT_NEAR(overnight(curve, d), level, 1e-12) << d.to_string();
    };
    // The segment to p1 holds two turns; its level is the forward from the
    // last turn's end to p1.
    const double level1 = curve.forward_rate(q3.end, p1).value();
    level_between(p0, q2.start, level1);
    level_between(q2.end, q3.start, level1);
    level_between(q3.end, p1, level1);
    const double level2 = curve.forward_rate(year_end.end, p2).value();
    level_between(p1, year_end.start, level2);
    // A turn's own days carry a rate of their own.
    EXPECT_GT(std::fabs(curve.forward_rate(q2.start, q2.end).value() - level1), 1e-3);
    // Past p3 no pillar follows the last turn: the days before it, and the
    // curve past it, keep the level of the segment ending at p3.
    const double level3 = curve.forward_rate(p2, p3).value();
    level_between(p3, tail.start, level3);
    level_between(tail.end, ymd(2028, 6, 1), level3);
}

// A derived node has no risk row of its own: its sensitivity reaches the
// pillars it follows, as bumping each pillar (and deriving the node again) shows.
TEST(CurvesTurnNodes, DerivedNodesCarryTheirRiskToThePillars) {
    const TurnWindow year_end{ymd(2026, 12, 31), ymd(2027, 1, 1)};
    const PiecewiseDiscountCurve curve =
        curve_on({{ymd(2026, 12, 9), 0.031}, {year_end.end, 0.033}, {ymd(2027, 3, 22), 0.032}})
            .with_turns(std::span(&year_end, 1))
            .value();
    const Date read = ymd(2026, 12, 20);  // between the last pillar before the turn and its start
    const auto rows = curve.zero_rate_sensitivities(read).value();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(rows[p].first, curve.pillar_dates()[p]);
        const double h = 1e-6;
        const double tau = static_cast<double>(rows[p].first - kRef) / 365.0;
        PiecewiseDiscountCurve up = curve, down = curve;
        up.set_pillar_log_df(p, ActiveReal(curve.pillar_log_df(p).value() - h * tau));
        down.set_pillar_log_df(p, ActiveReal(curve.pillar_log_df(p).value() + h * tau));
        const double bumped = (up.discount(read).value() - down.discount(read).value()) / (2 * h);
        EXPECT_NEAR(rows[p].second, bumped, 1e-8) << p;
    }
    // The node between its neighbours moves with the pillars after it.
    EXPECT_NE(rows[2].second, 0.0);
}

// A turn ending on another helper's pillar shares that date: its start is a
// pillar of its own, setting the level of the days before the turns running
// into the shared pillar, and the curve past that pillar keeps that level.
TEST(CurvesTurnNodes, ATurnEndingOnASharedPillarStartsOnAPillarOfItsOwn) {
    const Date p0 = ymd(2026, 9, 1), shared = ymd(2027, 1, 4);
    const TurnWindow month_end{ymd(2026, 11, 30), ymd(2026, 12, 1)};
    const TurnWindow year_end{ymd(2026, 12, 31), shared, true};
    const TurnWindow back_to_back{ymd(2026, 12, 24), year_end.start};
    const auto plain = curve_on({{p0, 0.030}, {month_end.end, 0.031}, {back_to_back.end, 0.032}, {shared, 0.034}});
    const TurnWindow turns[] = {year_end, month_end, back_to_back};
    const PiecewiseDiscountCurve curve = plain.with_turns(turns).value();
    // p0, the month end, the chain's start, the Christmas turn's end and the shared pillar.
    const std::vector<Date> pillars{p0, month_end.end, back_to_back.start, back_to_back.end, shared};
    EXPECT_EQ(curve.pillar_dates(), pillars);
    const double level = curve.forward_rate(month_end.end, back_to_back.start).value();
    for (Date d = p0; d < back_to_back.start; d = d.add_days(1).value()) {
        if (d == month_end.start) continue;
        EXPECT_NEAR(overnight(curve, d), level, 1e-12) << d.to_string();
    }
    for (Date d = shared; d < ymd(2027, 6, 1); d = d.add_days(1).value()) EXPECT_NEAR(overnight(curve, d), level, 1e-12);
    // Every pillar reads the derived month-end start: the curve reads all of
    // them by the month end.
    EXPECT_EQ(curve.pillars_read_through(month_end.end), 3u);
    EXPECT_EQ(curve.pillars_read_through(p0), 1u);

    // Turns that leave the shared pillar's segment no day of its own level are refused.
    const TurnWindow whole{p0, shared, true};
    EXPECT_EQ(turn_nodes(kRef, std::vector<Date>{p0, shared}, std::span(&whole, 1)).error().display(),
              "the turn from 2026-09-01 to 2027-01-04 shares its end with another helper's pillar, and the turns up "
              "to it cover every day since 2026-09-01: no day of the segment is left to the level that pillar's "
              "quote sets");
}

// Built from a seed's nodes, a curve keeps each node's ordinate; the start of
// turns running into a shared pillar, on no node, starts where the seed's
// log-linear line reads that day; a last turn gets a node a day past it.
TEST(CurvesTurnNodes, ASeedsNodesKeepTheirOrdinatesAndAChainStartReadsTheirLine) {
    const Date p0 = ymd(2026, 9, 1), shared = ymd(2027, 1, 4);
    const TurnWindow year_end{ymd(2026, 12, 31), shared, true};
    const TurnWindow back_to_back{ymd(2026, 12, 24), year_end.start};
    const std::vector<Date> dates{p0, back_to_back.end, shared};
    const std::vector<ActiveReal> log_dfs{ActiveReal(-0.0045), ActiveReal(-0.0105), ActiveReal(-0.0110)};
    const TurnWindow turns[] = {back_to_back, year_end};
    const PiecewiseDiscountCurve curve =
        PiecewiseDiscountCurve::assemble_with_turns(kRef, dates, log_dfs, Interpolation::LogLinear, turns).value();
    const std::vector<Date> pillars{p0, back_to_back.start, back_to_back.end, shared};
    ASSERT_EQ(curve.pillar_dates(), pillars);
    EXPECT_EQ(curve.pillar_log_df(0).value(), -0.0045);
    EXPECT_EQ(curve.pillar_log_df(2).value(), -0.0105);
    EXPECT_EQ(curve.pillar_log_df(3).value(), -0.0110);
    const double w = static_cast<double>(back_to_back.start - p0) / static_cast<double>(back_to_back.end - p0);
    EXPECT_NEAR(curve.pillar_log_df(1).value(), -0.0045 + w * (-0.0105 + 0.0045), 1e-17);

    const std::vector<Date> last{p0, ymd(2026, 10, 1)};
    const TurnWindow quarter_end{ymd(2026, 9, 30), ymd(2026, 10, 1)};
    const PiecewiseDiscountCurve tail =
        PiecewiseDiscountCurve::assemble_with_turns(kRef, last, std::span(log_dfs).first(2), Interpolation::LogLinear,
                                                    std::span(&quarter_end, 1))
            .value();
    EXPECT_EQ(tail.dates().back(), ymd(2026, 10, 2));
    EXPECT_EQ(tail.pillar_count(), 2u);

    const TurnWindow off_pillar{ymd(2026, 12, 30), ymd(2026, 12, 31)};
    EXPECT_EQ(PiecewiseDiscountCurve::assemble_with_turns(kRef, last, std::span(log_dfs).first(2),
                                                          Interpolation::LogLinear, std::span(&off_pillar, 1))
                  .error()
                  .display(),
              "the turn from 2026-12-30 to 2026-12-31 does not end on a pillar of the curve");
    EXPECT_EQ(PiecewiseDiscountCurve::assemble_with_turns(kRef, last, std::span(log_dfs).first(2),
                                                          Interpolation::NaturalCubic, std::span(&quarter_end, 1))
                  .error()
                  .display(),
              "a turn lies on its own days only on a log-linear curve, whose forward is flat between nodes");
}

// A node's log discount factor is its pillars' weighted sum; a run of pillars
// set at once derives its nodes as setting them one by one does.
TEST(CurvesTurnNodes, NodesAreWeightedPillarsAndARunOfPillarsSetsAsOneByOne) {
    const TurnWindow q2{ymd(2026, 6, 30), ymd(2026, 7, 1)};
    const TurnWindow q3{ymd(2026, 9, 30), ymd(2026, 10, 1)};
    const TurnWindow turns[] = {q2, q3};
    const PiecewiseDiscountCurve curve =
        curve_on({{ymd(2026, 6, 17), 0.030}, {q2.end, 0.031}, {q3.end, 0.033}, {ymd(2026, 12, 9), 0.032}})
            .with_turns(turns)
            .value();
    for (std::size_t k = 0; k < curve.dates().size(); ++k) {
        const auto weights = curve.node_weights(curve.dates()[k]);
        ASSERT_TRUE(weights) << k;
        double sum = 0.0;
        for (const auto& [pillar, weight] : weights->terms()) sum += weight * curve.pillar_log_df(pillar).value();
        EXPECT_NEAR(sum, curve.log_dfs()[k].value(), 1e-15) << curve.dates()[k].to_string();
    }
    EXPECT_EQ(curve.node_weights(kRef)->count, 0u);
    EXPECT_FALSE(curve.node_weights(ymd(2026, 8, 1)));
    // The starts read the pillars after them: one of each turn's terms is its segment's level.
    EXPECT_EQ(curve.node_weights(q3.start)->count, 3u);

    const std::vector<ActiveReal> moved{ActiveReal(-0.012), ActiveReal(-0.0175), ActiveReal(-0.026)};
    PiecewiseDiscountCurve at_once = curve;
    PiecewiseDiscountCurve one_by_one = curve;
    at_once.set_pillar_log_dfs(1, moved);
    for (std::size_t j = 0; j < moved.size(); ++j) one_by_one.set_pillar_log_df(1 + j, moved[j]);
    for (std::size_t k = 0; k < curve.dates().size(); ++k) {
        EXPECT_EQ(at_once.log_dfs()[k].value(), one_by_one.log_dfs()[k].value()) << curve.dates()[k].to_string();
    }
}

}  // namespace
}  // namespace zadezozad::curves
