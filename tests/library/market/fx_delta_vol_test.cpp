/*
 * Checks the FX delta-volatility code from the bottom up: conversions between strike and delta
 * index, a smile of vols over that index, the day-weighted clock, and a surface of smiles by
 * expiry. A strike becomes a vol through a put-delta index that itself depends on the vol, so the
 * conversion tests support the smile's fixed-point tests, and those support the surface's.
 * Expected numbers come from included reference tables, hand algebra, a slow day-by-day sum or
 * bumped revaluations. Refusals are compared by their text, so rewording a message breaks these
 * tests. Slope tests record on a tape and read adjoints by slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "market/fx_delta_conversions.hpp"
#include "market/fx_delta_vol_smile.hpp"
#include "market/fx_delta_vol_surface.hpp"
#include "market/time_weights.hpp"
#include "tape_gradient.hpp"

namespace zadezozad::market {
namespace {

using fx_option::delta_index_of_strike;
using fx_option::strike_from_delta;

// Unwraps the date without a check, so it is only for real calendar dates.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

// These two conventions multiply the delta by the foreign discount factor, so call and put deltas
// add up in size to something that scales with df_for rather than to 1.
bool spot_scaled(DeltaConvention c) {
    return c == DeltaConvention::Spot || c == DeltaConvention::SpotPremiumAdjusted;
}
// These two conventions take the premium off the delta, which brings in the factor strike /
// forward and makes the index scale depend on the strike.
bool premium_adjusted(DeltaConvention c) {
    return c == DeltaConvention::SpotPremiumAdjusted || c == DeltaConvention::ForwardPremiumAdjusted;
}

// The signed delta of a call or put from the put-delta index.
double signed_delta(DeltaConvention c, bool call, double index, double strike, double forward, double df_for) {
    // The index is the put delta with its sign dropped, whatever the convention, so no scale
    // enters here: index 0.25 is a put delta of -0.25.
    if (!call) return -index;
    // Put-call parity: the call delta and the size of the put delta add up to the convention's
    // scale. With Spot, df_for 0.97 and index 0.25 the call delta is 0.97 - 0.25 = 0.72; premium
    // adjustment multiplies the scale by strike / forward before the index comes off.
    return (spot_scaled(c) ? df_for : 1.0) * (premium_adjusted(c) ? strike / forward : 1.0) - index;
}

// One reference case. The fields are filled by position from the included table, so their order
// must match the table's columns.
struct DeltaRow {
    DeltaConvention convention;
    bool call;
    // strike is the input that delta was computed from, and strike_back is what the reference
    // inverse returned for that delta. A NaN in strike_back marks a delta that our inverse has to
    // refuse.
    double forward, vol, df_for, strike, delta, strike_back;
};

// Goes strike to index to signed delta, then from the reference delta back to a strike, so an
// error that cancels in a round trip still shows against the reference delta.
TEST(FxDeltaConversions, MatchQuantLibBlackDeltaCalculatorBothWays) {
    const std::vector<DeltaRow> rows = {
#include "reference/black_delta_calculator.inc"
    };
    for (const DeltaRow& r : rows) {
        // Expiry is passed as 1.0, which makes vol act as the whole standard deviation, vol times
        // the square root of time.
        const auto index = delta_index_of_strike(r.convention, r.strike, r.forward, r.vol, 1.0, r.df_for);
        ASSERT_TRUE(index.has_value()) << index.error().display();
        EXPECT_NEAR(signed_delta(r.convention, r.call, *index, r.strike, r.forward, r.df_for), r.delta, 1e-10)
            << code(r.convention) << " K=" << r.strike;
        const auto strike = strike_from_delta(r.convention, r.delta, r.forward, r.vol, 1.0, r.df_for);
        // The continue is needed as well as the expectation: a refused strike holds no value, and
        // the comparisons below dereference it.
        if (std::isnan(r.strike_back)) {
            EXPECT_FALSE(strike.has_value()) << code(r.convention) << " K=" << r.strike;
            continue;
        }
        ASSERT_TRUE(strike.has_value()) << strike.error().display();
        // QuantLib's own inverse stops within about 1e-9 of the strike it
        // came from; ours must return that strike itself.
        EXPECT_NEAR(*strike, r.strike_back, 2e-9 * r.strike) << code(r.convention) << " K=" << r.strike;
        EXPECT_NEAR(*strike, r.strike, 1e-10 * r.strike) << code(r.convention) << " K=" << r.strike;
    }
}

TEST(FxDeltaConversions, PublishedExamples) {
    struct Case {
        DeltaConvention convention;
        bool call;
        double spot, df_domestic, df_foreign, deviation, strike, delta;
    };
    // Reiswich's 2010 reference cases for the four conventions, and
    // Castagna's USD/JPY 25-delta put (FX Options and Smile Risk, 2009),
    // quoted to the published rounding.
    const Case cases[] = {
        {DeltaConvention::Spot, true, 1.421, 0.997306, 0.992266, 0.1180654, 1.608080, 0.15},
        {DeltaConvention::SpotPremiumAdjusted, true, 1.421, 0.997306, 0.992266, 0.1180654, 1.600545, 0.15},
        {DeltaConvention::Forward, true, 1.421, 0.997306, 0.992266, 0.1180654, 1.609029, 0.15},
        {DeltaConvention::ForwardPremiumAdjusted, true, 1.421, 0.997306, 0.992266, 0.1180654, 1.601550, 0.15},
        {DeltaConvention::Spot, true, 122.121, 0.9695434, 0.9872347, 0.0887676, 119.8031, 0.67},
        {DeltaConvention::SpotPremiumAdjusted, true, 122.121, 0.9695434, 0.9872347, 0.0887676, 117.7096, 0.67},
        {DeltaConvention::Forward, true, 122.121, 0.9695434, 0.9872347, 0.0887676, 120.0592, 0.67},
        {DeltaConvention::ForwardPremiumAdjusted, true, 122.121, 0.9695434, 0.9872347, 0.0887676, 118.0532, 0.67},
        {DeltaConvention::Spot, false, 3.4582, 0.99979, 0.9250616, 0.3199034, 4.964924, -0.821},
        {DeltaConvention::Forward, false, 3.4582, 0.99979, 0.9250616, 0.3199034, 4.51896, -0.821},
        {DeltaConvention::Spot, false, 103.0, 0.99482, 0.98508, 0.07247845, 97.47, -0.25},
        {DeltaConvention::SpotPremiumAdjusted, false, 103.0, 0.99482, 0.98508, 0.07247845, 97.22, -0.25},
    };
    for (const Case& c : cases) {
        // Covered parity gives the forward the conversions need: for the first case 1.421 *
        // 0.992266 / 0.997306 is about 1.41382. Swapping the two discount factors would move the
        // forward to the other side of spot.
        const double forward = c.spot * c.df_foreign / c.df_domestic;
        // The quoted deviation already includes the square root of time, so it goes in as the vol
        // with an expiry of 1.
        const double index = *delta_index_of_strike(c.convention, c.strike, forward, c.deviation, 1.0, c.df_foreign);
        // The put-call flag matters only in turning the index into a signed delta; the index
        // itself is the same for a call and a put at one strike.
        EXPECT_NEAR(signed_delta(c.convention, c.call, index, c.strike, forward, c.df_foreign), c.delta, 1e-3)
            << code(c.convention) << " " << c.strike;
        // The strike tolerance is absolute and coarse because some published strikes carry only
        // two decimals, such as 97.47.
        EXPECT_NEAR(*strike_from_delta(c.convention, c.delta, forward, c.deviation, 1.0, c.df_foreign), c.strike,
                    1e-2)
            << code(c.convention) << " " << c.strike;
    }
}

TEST(FxDeltaConversions, EdgesAndRefusals) {
    const double f = 1.1, vol = 0.1, t = 0.5;
    // A forward call delta of one half means d1 = 0, which puts the strike at forward * exp(vol² t
    // / 2), here 1.1 * exp(0.0025), about 1.10275, and not at the forward.
    EXPECT_DOUBLE_EQ(*strike_from_delta(DeltaConvention::Forward, 0.5, f, vol, t, 1.0), f * std::exp(vol * vol * t / 2));
    for (DeltaConvention c : {DeltaConvention::Spot, DeltaConvention::Forward}) {
        const double x = *delta_index_of_strike(c, 1.05, f, vol, t, 0.97);
        // Negating the index makes it a put delta, and the negative sign is what tells
        // strike_from_delta to solve for a put.
        EXPECT_NEAR(*strike_from_delta(c, -x, f, vol, t, 0.97), 1.05, 1e-12);
    }
    // Expiry is not a field because each case uses the t above; that is why 0.5 appears in the
    // message about the forward.
    struct Case {
        DeltaConvention convention;
        double delta, forward, vol, df_for;
        const char* text;
    };
    // Reach depends on the convention: -0.98 is refused under Spot because its scale is df_for
    // 0.97, while Forward's scale is 1 and is itself out of reach. The last row shows that df_for
    // is validated even under Forward, whose scale does not use it.
    const Case cases[] = {
        {DeltaConvention::Forward, 1.0, f, vol, 1.0, "invalid delta: delta 1 exceeds the convention's reachable range (scale 1)"},
        {DeltaConvention::Spot, -0.98, f, vol, 0.97,
         "invalid delta: delta -0.98 exceeds the convention's reachable range (scale 0.97)"},
        {DeltaConvention::Forward, 0.0, f, vol, 1.0, "invalid delta: delta 0 has no strike"},
        {DeltaConvention::Forward, NAN, f, vol, 1.0, "invalid delta: delta NaN is not a finite number"},
        {DeltaConvention::Forward, 0.25, -1.0, vol, 1.0,
         "invalid delta: forward -1, vol 0.1, expiry 0.5 must all be positive and finite"},
        {DeltaConvention::Spot, 0.25, f, vol, -0.5, "invalid delta: df_for -0.5 must be a positive finite number"},
        {DeltaConvention::Forward, 0.25, f, vol, HUGE_VAL, "invalid delta: df_for inf must be a positive finite number"},
    };
    for (const Case& c : cases) {
        const auto k = strike_from_delta(c.convention, c.delta, c.forward, c.vol, t, c.df_for);
        ASSERT_FALSE(k.has_value()) << c.text;
        EXPECT_EQ(k.error().display(), c.text);
    }
    // A premium-adjusted call delta first rises and then falls as the strike grows, so it has a
    // maximum below the usual scale. With a deviation of 0.5 * sqrt(2), about 0.71, a delta of
    // 0.95 lies above it. The text is matched only up to the leading digit of the computed
    // maximum.
    const auto beyond = strike_from_delta(DeltaConvention::ForwardPremiumAdjusted, 0.95, f, 0.5, 2.0, 1.0);
    ASSERT_FALSE(beyond.has_value());
    EXPECT_TRUE(beyond.error().display().starts_with(
        "invalid delta: premium-adjusted call delta 0.95 exceeds the attainable maximum 0."))
        << beyond.error().display();
    // Zero and infinite strikes are told apart in the wording: zero fails "positive", while
    // infinity passes that and fails "finite".
    EXPECT_EQ(delta_index_of_strike(DeltaConvention::Forward, 0.0, f, vol, t, 1.0).error().display(),
              "invalid delta: strike 0, forward 1.1, vol 0.1, expiry 0.5 must all be positive");
    EXPECT_EQ(delta_index_of_strike(DeltaConvention::Forward, HUGE_VAL, f, vol, t, 1.0).error().display(),
              "invalid delta: strike inf, forward 1.1, vol 0.1, expiry 0.5 must all be finite");
}

FxDeltaVolSmile smile(const std::vector<std::pair<double, double>>& nodes,
                      DeltaConvention c = DeltaConvention::Forward) {
    // Unwraps the result, so tests that expect a refusal call create directly instead of using
    // this helper.
    return FxDeltaVolSmile::create(nodes, c).value();
}

TEST(FxDeltaVolSmile, MatchesQuantLibNaturalSplineAndIsFlatBeyondItsNodes) {
    struct Row {
        double x, vol;
    };
    const std::vector<Row> rows = {
#include "reference/natural_spline.inc"
    };
    // The nodes are unevenly spaced and the wings uneven, so a spline that assumed equal steps or
    // symmetry would miss the reference rows.
    const FxDeltaVolSmile s = smile({{0.1, 0.125}, {0.25, 0.108}, {0.5, 0.1}, {0.75, 0.107}, {0.9, 0.121}});
    for (const Row& r : rows) EXPECT_NEAR(s.vol_from_delta_index(r.x).value(), r.vol, 1e-14) << r.x;
    // Exact equality holds because an index outside the nodes takes the end node's vol itself;
    // continuing the cubic past 0.1 would give some other number.
    EXPECT_EQ(s.vol_from_delta_index(0.02).value(), 0.125);
    EXPECT_EQ(s.vol_from_delta_index(0.97).value(), 0.121);

    // Too few nodes for a curved spline: one node gives a constant, and two give a straight line
    // between them, so halfway between 0.12 and 0.10 the vol is 0.11.
    const FxDeltaVolSmile one = smile({{0.5, 0.11}});
    const FxDeltaVolSmile two = smile({{0.25, 0.12}, {0.75, 0.10}});
    for (double x : {0.05, 0.5, 0.95}) EXPECT_EQ(one.vol_from_delta_index(x).value(), 0.11);
    EXPECT_NEAR(two.vol_from_delta_index(0.5).value(), 0.11, 1e-16);
    EXPECT_EQ(two.vol_from_delta_index(0.1).value(), 0.12);
    EXPECT_EQ(two.vol_from_delta_index(0.9).value(), 0.10);
}

// vol_value and vol_slope work in plain doubles beside vol_from_delta_index, whose result has to
// be unwrapped with value(). The two ways of reading must agree, or code that mixes them would see
// two different smiles.
TEST(FxDeltaVolSmile, PlainReadsAndSlopesFollowTheSpline) {
    const FxDeltaVolSmile five = smile({{0.1, 0.125}, {0.25, 0.108}, {0.5, 0.1}, {0.75, 0.107}, {0.9, 0.121}});
    const FxDeltaVolSmile two = smile({{0.25, 0.12}, {0.75, 0.10}});
    const FxDeltaVolSmile one = smile({{0.5, 0.11}});
    for (const FxDeltaVolSmile* s : {&five, &two, &one}) {
        for (double x : {0.02, 0.1, 0.17, 0.25, 0.31, 0.5, 0.66, 0.75, 0.83, 0.9, 0.97}) {
            EXPECT_NEAR(s->vol_value(x), s->vol_from_delta_index(x).value(), 1e-16) << x;
            const double h = 1e-7;
            // The step reaches to both sides of x, so at an end node it would average the flat
            // part's zero slope with the spline's own. That is why node positions are left out of
            // the comparison below.
            const double bumped = (s->vol_value(x + h) - s->vol_value(x - h)) / (2.0 * h);
            // Off the nodes the slope is the central difference; beyond the ends it is 0.
            if (x != 0.1 && x != 0.25 && x != 0.5 && x != 0.75 && x != 0.9) {
                EXPECT_NEAR(s->vol_slope(x), bumped, 1e-7) << x;
            }
        }
    }
    EXPECT_EQ(five.vol_slope(0.02), 0.0);
    EXPECT_EQ(five.vol_slope(0.97), 0.0);
    // A NaN index must come out as NaN. It compares false with both ends, so a careless range
    // check could turn it into a believable vol.
    EXPECT_TRUE(std::isnan(five.vol_value(std::nan(""))));
}

// The middle number of a quote is split half to each side and the last is added to both wings. For
// 0.25 the put side is 0.10 + 0.002 - 0.005 = 0.097 and the call side 0.10 + 0.002 + 0.005 =
// 0.107.
TEST(FxDeltaVolSmile, FromQuotesPlacesNodesBySmileStrangleAlgebra) {
    const FxDeltaVolSmile fwd = FxDeltaVolSmile::from_quotes(0.10, {{0.25, 0.01, 0.002}}).value();
    EXPECT_EQ(fwd.indexes(), (std::vector<double>{0.25, 0.5, 0.75}));
    const double vols[] = {0.097, 0.10, 0.107};
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(fwd.vols()[k].value(), vols[k], 1e-15);
    // Under Spot the scale is df_for, so the central node moves to 0.98 / 2 = 0.49 and the 0.25
    // call sits at 0.98 - 0.25 = 0.73. The put node needs no scaling.
    const FxDeltaVolSmile spot = FxDeltaVolSmile::from_quotes(0.10, {{0.25, 0.01, 0.002}}, DeltaConvention::Spot, 0.98).value();
    EXPECT_NEAR(spot.indexes()[1], 0.49, 1e-16);
    EXPECT_NEAR(spot.indexes()[2], 0.73, 1e-16);
    // With no pillars only the at-the-money node is left, which is a valid one-node smile.
    EXPECT_EQ(FxDeltaVolSmile::from_quotes(0.118, {})->indexes(), std::vector<double>{0.5});
}

TEST(FxDeltaVolSmile, RefusesNodesWithTheDesignedTexts) {
    using Nodes = std::vector<std::pair<double, double>>;
    // The third case has both a bad order and a negative vol and expects the order message, which
    // fixes which fault is reported first.
    const std::pair<Nodes, const char*> cases[] = {
        {{}, "invalid smile nodes: at least one node is required"},
        {{{0.5, 0.1}, {0.25, 0.12}}, "invalid smile nodes: delta indexes must be strictly ascending; 0.25 does not follow 0.5"},
        {{{0.5, 0.1}, {0.25, -1.0}}, "invalid smile nodes: delta indexes must be strictly ascending; 0.25 does not follow 0.5"},
        {{{0.0, 0.1}}, "invalid smile nodes: delta index 0 outside (0, 1)"},
        {{{0.5, 0.0}}, "invalid smile nodes: vol 0 at index 0.5 must be positive"},
        {{{0.5, NAN}}, "invalid smile nodes: vol NaN at index 0.5 must be positive"},
        {{{0.5, HUGE_VAL}}, "invalid smile nodes: vol inf at index 0.5 must be finite"},
    };
    for (const auto& [nodes, text] : cases) {
        EXPECT_EQ(FxDeltaVolSmile::create(nodes, DeltaConvention::Forward).error().display(), text);
    }
    Nodes many;
    // Dividing by 5002 keeps all 5001 indexes ascending and strictly between 0 and 1, so the count
    // is the only thing that can be refused.
    for (int k = 1; k <= 5001; ++k) many.emplace_back(k / 5002.0, 0.1);
    EXPECT_EQ(FxDeltaVolSmile::create(many, DeltaConvention::Forward).error().display(),
              "invalid smile nodes: a smile takes at most 5000 nodes; got 5001");
    using Q = std::vector<SmileQuote>;
    // The pillar limit follows the convention: 0.46 is below the general bound of 0.5, but with
    // df_for 0.9 the central index is 0.45, so the put node would land beyond it. The last case
    // has no pillars at all and is still refused, because even the central node cannot be placed
    // under a premium-adjusted convention.
    const struct {
        Q pillars;
        DeltaConvention convention;
        double df_for;
        const char* text;
    } quotes[] = {
        {{{0.5, 0.0, 0.0}}, DeltaConvention::Forward, 1.0, "invalid smile nodes: pillar delta 0.5 outside (0, 0.5)"},
        {{{0.25, 0.0, 0.0}, {0.25, 0.0, 0.0}}, DeltaConvention::Forward, 1.0,
         "invalid smile nodes: delta indexes must be strictly ascending; 0.25 does not follow 0.25"},
        {{{0.46, 0.0, 0.0}}, DeltaConvention::Spot, 0.9,
         "invalid smile nodes: pillar delta 0.46 is not inside the convention's delta-neutral index 0.45"},
        {{{0.25, 0.0, 0.0}}, DeltaConvention::Spot, 0.0, "invalid smile nodes: spot-convention df_for 0 must be positive"},
        {{}, DeltaConvention::ForwardPremiumAdjusted, 1.0,
         "from_quotes cannot place nodes under the forward_pa delta convention: its index scale is strike-dependent "
         "and needs the pair forward and the expiry time"},
    };
    for (const auto& q : quotes) {
        EXPECT_EQ(FxDeltaVolSmile::from_quotes(0.1, q.pillars, q.convention, q.df_for).error().display(), q.text);
    }
}

// The index at a strike needs the vol, and the vol needs the index, so delta_index_at_strike
// solves x = index(strike, vol(x)). Feeding the smile's vol at x back through the conversion must
// return x.
TEST(FxDeltaVolSmile, StrikeFixedPointReproducesItsOwnVol) {
    const FxDeltaVolSmile s = smile({{0.1, 0.125}, {0.25, 0.108}, {0.5, 0.1}, {0.75, 0.107}, {0.9, 0.121}});
    for (double strike : {0.9, 1.05, 1.1, 1.3}) {
        const double x = *s.delta_index_at_strike(strike, 1.1, 0.75, 1.0);
        const double vol = s.vol_from_delta_index(x).value();
        EXPECT_NEAR(*delta_index_of_strike(DeltaConvention::Forward, strike, 1.1, vol, 0.75, 1.0), x, 1e-14);
        // Exact equality: vol_from_strike must give the very vol read at the solved index, not one
        // left from an earlier step of the solve.
        EXPECT_EQ(s.vol_from_strike(strike, 1.1, 0.75, 1.0)->value(), vol);
    }
    // Every convention, and strikes far enough out that the index sits on the flat wings.
    for (DeltaConvention c : {DeltaConvention::Spot, DeltaConvention::SpotPremiumAdjusted,
                              DeltaConvention::ForwardPremiumAdjusted}) {
        const FxDeltaVolSmile pa = smile({{0.1, 0.125}, {0.25, 0.108}, {0.5, 0.1}, {0.75, 0.107}, {0.9, 0.121}}, c);
        for (double strike : {0.6, 0.9, 1.1, 1.3, 2.0}) {
            const double x = *pa.delta_index_at_strike(strike, 1.1, 0.75, 0.97);
            const double vol = pa.vol_value(x);
            EXPECT_NEAR(*delta_index_of_strike(c, strike, 1.1, vol, 0.75, 0.97), x, 1e-14) << strike;
        }
    }
    // The delta conversion's refusal comes through wrapped in the smile's own prefix. The 0.1 in
    // the text equals the vol of the node at index 0.5, so changing that node changes the expected
    // message.
    EXPECT_EQ(s.delta_index_at_strike(-1.0, 1.1, 0.75, 1.0).error().display(),
              "invalid smile nodes: invalid delta: strike -1, forward 1.1, vol 0.1, expiry 0.75 must all be positive");
}

// A day-by-day sum of weight x segment factor: the definition tau must
// equal, summed in extended precision so that it is the sharper of the two.
double walked_tau(const TimeWeights& w, Date from, Date to) {
    long double total = 0.0L;
    // Counts the days after from up to and including to, so adjoining intervals add up without
    // counting a day twice.
    for (Date d = *from.add_days(1); d <= to; d = *d.add_days(1)) {
        const auto it = w.weights().find(d);
        // A day not in the map has full weight 1.
        const double weight = it == w.weights().end() ? 1.0 : it->second;
        double factor = 1.0;
        // The first pillar on or after the day supplies its factor, which relies on segments being
        // in date order. Days past the last pillar keep factor 1.
        for (const auto& [pillar, f] : w.segments()) {
            if (pillar >= d) {
                factor = f;
                break;
            }
        }
        total += static_cast<long double>(weight) * factor;
    }
    // Intervals that are empty or run backwards count as zero rather than negative time.
    return to <= from ? 0.0 : static_cast<double>(total / 365.0L);
}

TEST(TimeWeights, PrefixSumsEqualTheDayWalk) {
    std::map<Date, double> weights;
    const Date reference = ymd(2024, 2, 9);
    // The weights run past the last pillar, so days beyond the rescaled segments are weighted too.
    for (Date d = reference; d < ymd(2026, 6, 1); d = *d.add_days(1)) {
        if (d.weekday() == Weekday::Saturday || d.weekday() == Weekday::Sunday) weights[d] = 0.0;
        // Set after the weekend rule, so it wins on a weekend: Saturday 15 June 2024 weighs 1.7,
        // not 0.
        if (d.day() == 15) weights[d] = 1.7;
    }
    const std::vector<Date> pillars{ymd(2024, 2, 16), ymd(2024, 3, 8), ymd(2024, 8, 9), ymd(2025, 2, 10)};
    const TimeWeights w = TimeWeights::normalized_for(TimeWeights::create(weights).value(), reference, pillars).value();
    // Normalising scales each segment so that its weighted days add up to its calendar days; at a
    // pillar the weighted clock therefore agrees with the calendar, whatever the weights between.
    for (const Date p : pillars) EXPECT_NEAR(w.tau(reference, p), static_cast<double>(p - reference) / 365.0, 1e-15);
    // The dates include one before the reference, some on pillars and some after the last, and the
    // double loop also pairs them equal and reversed.
    const Date dates[] = {ymd(2024, 1, 1),  reference,        ymd(2024, 2, 10), ymd(2024, 2, 12), ymd(2024, 3, 1),
                          ymd(2024, 3, 8),  ymd(2024, 6, 15), ymd(2025, 2, 10), ymd(2025, 7, 4),  ymd(2026, 5, 30)};
    for (const Date a : dates) {
        for (const Date b : dates) {
            EXPECT_NEAR(w.tau(a, b), walked_tau(w, a, b), 1e-15) << a.to_string() << " " << b.to_string();
        }
    }
}

TEST(TimeWeights, RefusesBadWeightsAndSegments) {
    EXPECT_EQ(TimeWeights::create({{ymd(2024, 2, 10), -1.0}}).error().display(),
              "invalid surface expiries: weight -1 on 2024-02-10 must be non-negative");
    EXPECT_EQ(TimeWeights::create({{ymd(2024, 2, 10), NAN}}).error().display(),
              "invalid surface expiries: weight NaN on 2024-02-10 must be non-negative");
    // Both days between the reference and the first pillar weigh zero, so no factor could stretch
    // their sum to two calendar days.
    const TimeWeights zero = TimeWeights::create({{ymd(2024, 2, 10), 0.0}, {ymd(2024, 2, 11), 0.0}}).value();
    const Date pillars[] = {ymd(2024, 2, 11), ymd(2024, 2, 12)};
    EXPECT_EQ(TimeWeights::normalized_for(zero, ymd(2024, 2, 9), pillars).error().display(),
              "invalid surface expiries: weights sum to zero over (2024-02-09, 2024-02-11]: the segment would accrue "
              "no variance");
    // A first pillar on the reference date leaves an empty segment. It is refused even when there
    // are no weights at all.
    const Date backwards[] = {ymd(2024, 2, 9)};
    EXPECT_EQ(TimeWeights::normalized_for({}, ymd(2024, 2, 9), backwards).error().display(),
              "invalid surface expiries: pillar 2024-02-09 does not follow 2024-02-09");
}

TEST(FxDeltaVolSurface, WeekendWeightsGiveTheSawtoothButNotAtPillars) {
    const Date reference = ymd(2024, 2, 9);
    const TimeWeights w = TimeWeights::create({{ymd(2024, 2, 10), 0.0}, {ymd(2024, 2, 11), 0.0}}).value();
    const auto s = FxDeltaVolSurface::create(reference, {{ymd(2024, 3, 8), smile({{0.5, 0.118}})}}, w).value();
    EXPECT_EQ(s.expiry_tau(ymd(2024, 2, 11)), 0.0);
    // The 28 calendar days to the expiry hold 26 weighted ones, so each counts 28/26. By Monday 12
    // February only one of them has passed, the weekend having added nothing.
    EXPECT_NEAR(s.expiry_tau(ymd(2024, 2, 12)), (28.0 / 26.0) / 365.0, 1e-17);
    EXPECT_NEAR(s.expiry_tau(ymd(2024, 3, 8)), 28.0 / 365.0, 1e-17);
    EXPECT_EQ(s.vol(ymd(2024, 2, 12), 0.5).value(), 0.118);
    // vol belongs to the weighted clock, while quoted_vol spreads the same variance over calendar
    // time: one weighted day over three calendar days gives 0.118 * sqrt((28/26) / 3), about
    // 0.0707.
    EXPECT_NEAR(s.quoted_vol(ymd(2024, 2, 12), 0.5), 0.118 * std::sqrt((28.0 / 26.0) / 3.0), 1e-15);
    // No time has passed on the reference date, so a plain ratio would be 0/0; the answer has to
    // be 0.
    EXPECT_EQ(s.quoted_vol(reference, 0.5), 0.0);
}

// Easter 2027 weighted out, Good Friday to Easter Monday, with the first expiry on Easter Monday: from the
// Thursday on, that smile has no business time left, so it has accrued all its variance and a roll drops it.
TEST(FxDeltaVolSurface, RollDropsASmileWithNoBusinessTimeLeft) {
    const Date reference = ymd(2027, 3, 22);
    const TimeWeights easter = TimeWeights::create({{ymd(2027, 3, 26), 0.0}, {ymd(2027, 3, 27), 0.0},
                                                    {ymd(2027, 3, 28), 0.0}, {ymd(2027, 3, 29), 0.0}})
                                   .value();
    const FxDeltaVolSmile monday = smile({{0.25, 0.08}, {0.5, 0.075}});
    const FxDeltaVolSmile later = smile({{0.25, 0.09}, {0.5, 0.085}});
    const Date easter_monday = ymd(2027, 3, 29), april = ymd(2027, 4, 22);
    // Of the seven days up to Easter Monday only 23, 24 and 25 March carry weight, so each counts
    // 7/3 and the whole segment is used up by the Thursday.
    const auto s = FxDeltaVolSurface::create(reference, {{easter_monday, monday}, {april, later}}, easter).value();
    EXPECT_DOUBLE_EQ(s.expiry_tau(ymd(2027, 3, 25)), s.expiry_tau(easter_monday));  // all accrued by Thursday
    // Wednesday still holds Thursday's business day; from Thursday to the Monday the smile is gone, and each
    // roll equals the surface built afresh on that day from the later smile alone.
    EXPECT_EQ(s.rolled_to(ymd(2027, 3, 24)).value()->expiries(), (std::vector<Date>{easter_monday, april}));
    for (const Date day : {ymd(2027, 3, 25), ymd(2027, 3, 26), ymd(2027, 3, 28)}) {
        // Two layers are unwrapped: the outer one says whether the roll worked, the inner one
        // whether any smile is left.
        const auto rolled = s.rolled_to(day).value().value();
        // Built from the raw weights, so the factors are worked out anew from the roll day. From
        // 25 March to 22 April there are 28 calendar days, 24 of them weighted, giving 28/24.
        const auto fresh = FxDeltaVolSurface::create(day, {{april, later}}, easter).value();
        EXPECT_EQ(rolled.expiries(), std::vector<Date>{april});
        EXPECT_EQ(rolled.taus(), fresh.taus());
        // The later smile keeps its vols, and its variance is its vol over the calendar time left.
        EXPECT_NEAR(rolled.taus().front(), static_cast<double>(april - day) / 365.0, 1e-17);
        for (const Date d : {easter_monday, ymd(2027, 4, 1), april, ymd(2027, 6, 1)}) {
            EXPECT_EQ(rolled.expiry_tau(d), fresh.expiry_tau(d));
            for (const double x : {0.25, 0.4}) EXPECT_EQ(rolled.vol(d, x).value(), later.vol_from_delta_index(x).value());
        }
        EXPECT_EQ(rolled.expiry_tau(easter_monday), 0.0);
    }
    // With no later smile, the surface has nothing left to quote.
    const auto alone = FxDeltaVolSurface::create(reference, {{easter_monday, monday}}, easter).value();
    // Running out of smiles is not an error: the outer result still holds a value, and that value
    // is an empty optional.
    EXPECT_FALSE(alone.rolled_to(ymd(2027, 3, 25)).value().has_value());
}

FxDeltaVolSurface two_smile_surface() {
    const FxDeltaVolSmile near = smile({{0.1, 0.13}, {0.25, 0.11}, {0.5, 0.1}, {0.75, 0.104}, {0.9, 0.118}});
    const FxDeltaVolSmile far = smile({{0.1, 0.14}, {0.25, 0.12}, {0.5, 0.11}, {0.75, 0.113}, {0.9, 0.125}});
    // The expiries lie 90 and 365 days after the reference date, and the interpolation test
    // hard-codes both counts.
    return FxDeltaVolSurface::create(ymd(2025, 1, 15), {{ymd(2025, 4, 15), near}, {ymd(2026, 1, 15), far}}).value();
}

TEST(FxDeltaVolSurface, InterpolatesTotalVarianceAtFixedDelta) {
    const FxDeltaVolSurface s = two_smile_surface();
    const auto& smiles = s.smiles();
    for (double x : {0.05, 0.3, 0.5, 0.8}) {
        const double a = smiles[0].vol_from_delta_index(x).value();
        const double b = smiles[1].vol_from_delta_index(x).value();
        EXPECT_EQ(s.vol(ymd(2025, 2, 1), x).value(), a);  // flat before the first expiry
        EXPECT_EQ(s.vol(ymd(2025, 4, 15), x).value(), a);
        // Past the last expiry the vol stays flat, so total variance keeps growing in proportion
        // to time.
        EXPECT_EQ(s.vol(ymd(2027, 4, 15), x).value(), b);
        // Day counts from 15 January 2025: 3 August is day 200, between the expiries at 90 and
        // 365.
        const double ta = 90.0 / 365.0, tb = 365.0 / 365.0, t = 200.0 / 365.0;
        const double w = (t - ta) / (tb - ta);
        // Total variance, vol² times time, is linear between expiries. At index 0.5 the weight is
        // 110/275 = 0.4, and (0.6 * 90/365 * 0.01 + 0.4 * 0.0121) / (200/365) has a square root of
        // about 0.1074; interpolating the vols themselves would give 0.104.
        EXPECT_NEAR(s.vol(ymd(2025, 8, 3), x).value(), std::sqrt(((1 - w) * ta * a * a + w * tb * b * b) / t), 1e-15);
    }
    const FxDeltaVolSmile early = s.smile_at(ymd(2025, 2, 1)).value();
    EXPECT_EQ(early.indexes(), smiles[0].indexes());
    for (std::size_t k = 0; k < early.vols().size(); ++k) EXPECT_EQ(early.vols()[k].value(), smiles[0].vols()[k].value());
}

TEST(FxDeltaVolSurface, RefusesBadExpiriesWithTheDesignedTexts) {
    const Date ref = ymd(2025, 1, 15);
    const FxDeltaVolSmile f = smile({{0.5, 0.1}});
    const FxDeltaVolSmile sp = smile({{0.5, 0.1}}, DeltaConvention::Spot);
    // An expiry on the reference date itself is refused, since it would have no time to accrue
    // variance. Conventions may not be mixed because surface vols are interpolated at a fixed
    // index, and one index means different strikes under different conventions.
    const std::pair<std::vector<std::pair<Date, FxDeltaVolSmile>>, const char*> cases[] = {
        {{}, "invalid surface expiries: at least one smile is required"},
        {{{ref, f}}, "invalid surface expiries: first expiry 2025-01-15 is on or before the reference date 2025-01-15"},
        {{{ymd(2025, 6, 1), f}, {ymd(2025, 3, 1), f}},
         "invalid surface expiries: expiries must be strictly ascending; 2025-03-01 does not follow 2025-06-01"},
        {{{ymd(2025, 3, 1), f}, {ymd(2025, 6, 1), sp}}, "invalid surface expiries: all smiles must share one delta convention"},
    };
    for (const auto& [smiles, text] : cases) EXPECT_EQ(FxDeltaVolSurface::create(ref, smiles).error().display(), text);
}

TEST(FxDeltaVolSurface, ArmedNodesAreRegisteredSmileBySmile) {
    std::vector<std::uint32_t> slots;
    auto ok = with_recording_tape([&](Tape& tape) {
        // Slots are handed out smile by smile in expiry order and by index within a smile, so the
        // near smile gets 0 to 4 and the far one 5 to 9. Code that maps adjoints back to nodes
        // depends on this order.
        const FxDeltaVolSurface armed = two_smile_surface().with_nodes_registered(tape);
        for (const auto& s : armed.smiles()) {
            for (const ActiveReal& v : s.vols()) slots.push_back(v.slot());
        }
    });
    ASSERT_TRUE(ok.has_value());
    ASSERT_EQ(slots.size(), 10u);
    for (std::uint32_t k = 0; k < 10; ++k) EXPECT_EQ(slots[k], k);
}

// The surface rebuilt from ten node vols, so that bumping a node reprices.
FxDeltaVolSurface surface_of(const std::vector<double>& v) {
    const std::vector<double> xs{0.1, 0.25, 0.5, 0.75, 0.9};
    std::vector<std::pair<double, double>> a, b;
    // The first five entries are the near smile's vols and the last five the far one's, the same
    // order in which the nodes are registered.
    for (std::size_t k = 0; k < 5; ++k) {
        a.emplace_back(xs[k], v[k]);
        b.emplace_back(xs[k], v[5 + k]);
    }
    return FxDeltaVolSurface::create(ymd(2025, 1, 15), {{ymd(2025, 4, 15), smile(a)}, {ymd(2026, 1, 15), smile(b)}})
        .value();
}

TEST(FxDeltaVolSurface, VolFromStrikeSlopesMatchBumpAndReprice) {
    const std::vector<double> nodes{0.13, 0.11, 0.1, 0.104, 0.118, 0.14, 0.12, 0.11, 0.113, 0.125};
    // The first date is the near expiry itself, where the far smile plays no part and its five
    // slopes must be zero; the second lies between the expiries, where both smiles contribute.
    for (const Date date : {ymd(2025, 4, 15), ymd(2025, 8, 3)}) {
        for (double strike : {0.95, 1.08, 1.25}) {
            auto value = [&](const std::vector<double>& x) {
                // Positions 0 to 9 hold the node vols, 10 the strike and 11 the forward. The
                // adjoints collected below must follow the same layout, as they are compared by
                // position.
                std::vector<double> v(x.begin(), x.begin() + 10);
                return surface_of(v).vol_from_strike(date, x[10], x[11], 1.0).value().value();
            };
            std::vector<double> inputs = nodes;
            inputs.push_back(strike);
            inputs.push_back(1.1);
            std::vector<double> adjoints;
            auto ok = with_recording_tape([&](Tape& tape) {
                // The nodes have to be registered before the vol is computed, otherwise the
                // calculation would use plain numbers and leave no trace of them on the tape.
                const FxDeltaVolSurface armed = surface_of(nodes).with_nodes_registered(tape);
                const ActiveReal k = ActiveReal::input(strike);
                const ActiveReal f = ActiveReal::input(1.1);
                ActiveReal vol = armed.vol_from_strike(date, k, f, 1.0).value();
                // Recording must not change the number: the taped and plain calculations agree
                // exactly.
                EXPECT_EQ(vol.value(), value(inputs));
                // Runs the tape backwards from the vol. The adjoints are read afterwards, still
                // inside the callback, while the tape is at hand.
                seed_and_sweep(tape, vol);
                for (const auto& s : armed.smiles()) {
                    for (const ActiveReal& node : s.vols()) adjoints.push_back(tape.adjoint(node.slot()));
                }
                adjoints.push_back(tape.adjoint(k.slot()));
                adjoints.push_back(tape.adjoint(f.slot()));
            });
            ASSERT_TRUE(ok.has_value());
            for (std::size_t j = 0; j < inputs.size(); ++j) {
                const double h = 1e-6;
                auto up = inputs, down = inputs;
                up[j] += h;
                down[j] -= h;
                // Each bump solves the strike's fixed point again, so the difference includes the
                // index shifting as the vol changes. Adjoints that held the index fixed would fail
                // here.
                const double bumped = (value(up) - value(down)) / (2 * h);
                // The tolerance is relative, but never tighter than 1e-7 * 1e-2 = 1e-9, so that
                // slopes at or near zero are not held to an impossible precision.
                EXPECT_NEAR(adjoints[j], bumped, 1e-7 * std::max(std::fabs(bumped), 1e-2))
                    << date.to_string() << " K=" << strike << " input " << j;
            }
        }
    }
}

// Strike and forward reach the vol only through the index, and a one-node smile ignores the index,
// so both slopes must be exactly zero and not merely small, even though a solve lies between.
TEST(FxDeltaVolSurface, FlatSmileHasNoStrikeOrForwardSlope) {
    const auto s = FxDeltaVolSurface::create(ymd(2025, 1, 15), {{ymd(2025, 7, 15), smile({{0.5, 0.09}})}}).value();
    const auto g = testing::recorded_gradient(
        [&](const std::vector<ActiveReal>& x) { return s.vol_from_strike(ymd(2025, 5, 1), x[0], x[1], 1.0).value(); },
        {1.2, 1.1});
    EXPECT_EQ(s.vol_from_strike(ymd(2025, 5, 1), 1.2, 1.1, 1.0)->value(), 0.09);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_EQ(g[1], 0.0);
}

}  // namespace
}  // namespace zadezozad::market
