#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "market/swaption_vol_surface.hpp"
#include "market/vol_interpolation.hpp"
#include "tape_gradient.hpp"

namespace zadezozad::market {
namespace {

using Grid = std::vector<std::vector<double>>;

SwaptionVolSurface surface(const Grid& vols = {{0.20, 0.22}, {0.24, 0.26}}) {
    return SwaptionVolSurface::create({1.0, 2.0}, {5.0, 10.0}, vols, VolConvention::Normal).value();
}

TEST(SwaptionVolSurface, InterpolatesVolAcrossTenorAndVarianceAcrossExpiry) {
    const SwaptionVolSurface s = surface();
    struct Case {
        double expiry, tenor, vol;
    };
    const Case cases[] = {
        {1.0, 5.0, 0.20},  {1.0, 7.5, 0.21},  {0.5, 5.0, 0.20}, {3.0, 10.0, 0.26}, {0.5, 2.0, 0.20},
        {2.0, 12.0, 0.26}, {1.5, 5.0, std::sqrt((0.5 * 1.0 * 0.04 + 0.5 * 2.0 * 0.0576) / 1.5)},
    };
    for (const Case& c : cases) EXPECT_NEAR(s.vol(c.expiry, c.tenor).value(), c.vol, 1e-15) << c.expiry << "," << c.tenor;
    EXPECT_GT(s.vol(1.5, 5.0).value(), 0.2274);  // not the linear 0.22
    const SwaptionVolSurface single = SwaptionVolSurface::create({1.0}, {5.0}, {{0.3}}, VolConvention::Lognormal).value();
    for (double e : {0.1, 1.0, 7.0}) EXPECT_EQ(single.vol(e, e).value(), 0.3);
}

TEST(SwaptionVolSurface, BumpedCopyIsPassiveAndLeavesTheSourceAlone) {
    const SwaptionVolSurface s = surface();
    auto ok = with_recording_tape([&](Tape& tape) {
        const SwaptionVolSurface armed = s.with_nodes_registered(tape);
        const SwaptionVolSurface up = armed.bumped(0.0001).value();
        EXPECT_NEAR(up.vol(1.0, 5.0).value(), 0.2001, 1e-15);
        EXPECT_FALSE(up.vols()[0][0].has_slot());
        EXPECT_TRUE(armed.vols()[0][0].has_slot());
    });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(s.vol(1.0, 5.0).value(), 0.20);
    EXPECT_NEAR(s.bumped(-0.5)->vol(1.0, 5.0).value(), -0.3, 1e-15);  // negative vols stay
    // Between expiries a negative node is interpolated linearly, never squared away.
    EXPECT_NEAR(s.bumped(-0.5)->vol(1.5, 5.0).value(), -0.28, 1e-15);
}

TEST(SwaptionVolSurface, RegistersNodesRowByRow) {
    std::vector<std::uint32_t> slots;
    auto ok = with_recording_tape([&](Tape& tape) {
        const SwaptionVolSurface armed = surface().with_nodes_registered(tape);
        for (const auto& row : armed.vols()) {
            for (const ActiveReal& node : row) slots.push_back(node.slot());
        }
    });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 1, 2, 3}));

}

TEST(SwaptionVolSurface, RecordedVegaAndDurationSlopeMatchBumps) {
    const std::vector<double> nodes{0.2, 0.22, 0.24, 0.26};
    for (double expiry : {0.5, 1.3, 2.5}) {
        for (double tenor : {4.0, 6.0, 11.0}) {
            // Each node bumped through a rebuilt surface, against the armed copy's adjoints.
            std::vector<double> adjoints;
            auto ok = with_recording_tape([&](Tape& tape) {
                const SwaptionVolSurface armed = surface().with_nodes_registered(tape);
                ActiveReal v = armed.vol(expiry, tenor);
                seed_and_sweep(tape, v);
                for (const auto& row : armed.vols()) {
                    for (const ActiveReal& node : row) adjoints.push_back(tape.adjoint(node.slot()));
                }
            });
            ASSERT_TRUE(ok.has_value());
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                auto up = nodes, down = nodes;
                up[k] += 1e-7;
                down[k] -= 1e-7;
                auto at = [&](const std::vector<double>& n) {
                    return surface({{n[0], n[1]}, {n[2], n[3]}}).vol(expiry, tenor).value();
                };
                const double bumped = (at(up) - at(down)) / 2e-7;
                EXPECT_NEAR(adjoints[k], bumped, 1e-7 * std::max(std::fabs(bumped), 1e-3))
                    << expiry << "," << tenor << " node " << k;
            }
        }
    }
    const std::vector<double> xs{2.0, 5.0, 10.0};
    testing::expect_partials_match_bumps(
        [&](const std::vector<ActiveReal>& x) {
            const std::vector<ActiveReal> ys{x[0], x[1], x[2]};
            return vol::interp_vol(xs, ys, x[3]);
        },
        {0.01, 0.012, 0.0115, 6.5}, "interp_vol");
}

TEST(SwaptionVolSurface, ZeroVolsInterpolateToZeroRatherThanNaN) {
    // An expiry grid at or below zero, where variance interpolation would turn
    // negative, is refused when the surface is built (see the table below).
    const SwaptionVolSurface zero = surface({{0.0, 0.0}, {0.0, 0.0}});
    EXPECT_EQ(zero.vol(1.5, 7.0).value(), 0.0);
}

TEST(SwaptionVolSurface, RefusesMalformedGridsInOrder) {
    using Kind = SwaptionVolError::Kind;
    struct Case {
        std::vector<double> expiries, tenors;
        Grid vols;
        const char* text;
    };
    const Case cases[] = {
        {{2.0, 1.0}, {}, {}, "empty vol pillars"},
        {{2.0, 1.0}, {5.0}, {{0.2}}, "expiry pillars must be strictly ascending"},
        {{1.0, 1.0}, {5.0}, {{0.2}, {0.2}}, "expiry pillars must be strictly ascending"},
        {{1.0}, {5.0, 2.0}, {{0.2, 0.2}}, "tenor pillars must be strictly ascending"},
        {{1.0, 2.0}, {5.0}, {{0.2}}, "vol rows must match expiry pillars"},
        {{1.0, 2.0}, {5.0, 10.0}, {{0.2, 0.2}, {0.2}}, "vol cols must match tenor pillars"},
        {{1.0, NAN}, {5.0}, {{0.2}, {0.2}}, "expiry pillars must be finite; got NaN"},
        {{1.0}, {-HUGE_VAL}, {{0.2}}, "tenor pillars must be finite; got -inf"},
        {{-1.0, 1.0}, {5.0}, {{0.5}, {0.1}}, "expiry pillars must be positive (years to expiry); got -1"},
        {{0.0, 1.0}, {5.0}, {{0.5}, {0.1}}, "expiry pillars must be positive (years to expiry); got 0"},
        {{1.0}, {0.0, 5.0}, {{0.2, 0.2}}, "tenor pillars must be positive (years of the swap); got 0"},
        {{1.0}, {5.0, 10.0}, {{0.2, HUGE_VAL}}, "vols must be finite; got inf in row 0, col 1"},
    };
    for (const Case& c : cases) {
        const auto s = SwaptionVolSurface::create(c.expiries, c.tenors, c.vols, VolConvention::Normal);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_EQ(s.error().display(), c.text);
    }
    EXPECT_EQ(surface().bumped(NAN).error().kind, Kind::NonFiniteBump);
    EXPECT_EQ(surface().bumped(NAN).error().display(), "vol bump must be finite; got NaN");
}

TEST(SwaptionVolSurface, RefusesNegativeVolsAndVolsGivenInPercentOrBasisPoints) {
    struct Case {
        VolConvention convention;
        double vol;
        bool kept;
        const char* text;
    };
    const Case cases[] = {
        {VolConvention::Normal, -0.0001, false, "vols must not be negative; got -0.0001 in row 1, col 0"},
        {VolConvention::Lognormal, -0.2, false, "vols must not be negative; got -0.2 in row 1, col 0"},
        {VolConvention::Normal, 0.5, true, ""},
        {VolConvention::Normal, 0.5000001, false,
         "vol 0.5000001 in row 1, col 0 is above 0.5 (normal convention): give vols as decimals"},
        {VolConvention::Normal, 85.0, false, "vol 85 in row 1, col 0 is above 0.5 (normal convention): give vols as decimals"},
        {VolConvention::Lognormal, 5.0, true, ""},
        {VolConvention::Lognormal, 30.0, false,
         "vol 30 in row 1, col 0 is above 5 (lognormal convention): give vols as decimals"},
        {VolConvention::Lognormal, 0.0, true, ""},
    };
    for (const Case& c : cases) {
        const auto s = SwaptionVolSurface::create({1.0, 2.0}, {5.0, 10.0}, {{0.01, 0.01}, {c.vol, 0.01}}, c.convention);
        ASSERT_EQ(s.has_value(), c.kept) << c.vol;
        if (!c.kept) EXPECT_EQ(s.error().display(), c.text);
    }
}

}  // namespace
}  // namespace zadezozad::market
