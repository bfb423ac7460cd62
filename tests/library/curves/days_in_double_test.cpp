#include "curves/days_in_double.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zadezozad::curves {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 1, 2);

constexpr std::array kSchemes = {
    Interpolation::LogLinear,        Interpolation::BackwardFlat, Interpolation::ForwardFlat,
    Interpolation::LinearZero,       Interpolation::LogCubic,     Interpolation::NaturalCubic,
    Interpolation::LogHermite,       Interpolation::Hermite,      Interpolation::LogCubicFlatLong,
    Interpolation::CubicFlatLong,    Interpolation::ConvexMonotone,
};

// Pillars `days` after the reference date with log discount factors `log_dfs`.
std::optional<PiecewiseDiscountCurve> curve_of(Interpolation scheme, const std::vector<std::int64_t>& days,
                                               const std::vector<double>& log_dfs) {
    std::vector<Date> dates;
    std::vector<ActiveReal> ordinates;
    for (std::size_t k = 0; k < days.size(); ++k) {
        dates.push_back(kRef.add_days(days[k]).value());
        ordinates.emplace_back(log_dfs[k]);
    }
    auto built = PiecewiseDiscountCurve::assemble(kRef, dates, ordinates, scheme);
    if (!built) return std::nullopt;
    return std::move(*built);
}

// Every day strictly inside the curve's span, read one by one.
std::optional<Date> first_unreadable_day_read_daily(const PiecewiseDiscountCurve& curve) {
    const Date first = curve.dates().front();
    for (std::int64_t n = 1; n < curve.dates().back() - first; ++n) {
        const Date day = first.add_days(n).value();
        if (!std::isnormal(std::exp(curve.log_df(day).value()))) return day;
    }
    return std::nullopt;
}

std::vector<double> ordinates_of(const PiecewiseDiscountCurve& curve) {
    std::vector<double> out;
    for (const ActiveReal& y : curve.log_dfs()) out.push_back(y.value());
    return out;
}

// Node sets drawn at every scale up to double's edge, on grids mixing single
// days with years: each segment's bound holds on every day of it, and the
// curve's first unreadable day is the one a daily read finds.
TEST(CurvesDaysInDouble, ReachBoundsEveryDayAndTheGateFindsTheFirstUnreadableDay) {
    std::mt19937_64 rng(20261218);
    const std::array<std::int64_t, 5> steps{1, 2, 9, 120, 800};
    const std::array<double, 4> scales{1.0, 40.0, 350.0, 705.0};
    int unreadable = 0;
    int read = 0;
    for (const Interpolation scheme : kSchemes) {
        for (int draw = 0; draw < 120; ++draw) {
            const std::size_t pillars = 1 + rng() % 6;
            const double scale = scales[rng() % scales.size()];
            std::vector<std::int64_t> days;
            std::vector<double> log_dfs;
            std::int64_t day = 0;
            for (std::size_t k = 0; k < pillars; ++k) {
                day += steps[rng() % steps.size()];
                days.push_back(day);
                log_dfs.push_back(std::uniform_real_distribution<double>(-scale, scale)(rng));
            }
            const auto curve = curve_of(scheme, days, log_dfs);
            if (!curve) continue;
            const std::string where = std::string(debug_name(scheme)) + " draw " + std::to_string(draw);
            const std::vector<double> reach =
                segment_log_df_reach(scheme, curve->taus(), ordinates_of(*curve), curve->ordinate_moments());
            ASSERT_EQ(reach.size(), curve->dates().size() - 1) << where;
            for (std::size_t i = 0; i + 1 < curve->dates().size(); ++i) {
                for (Date d = curve->dates()[i]; d < curve->dates()[i + 1]; d = d.add_days(1).value()) {
                    ASSERT_LE(std::fabs(curve->log_df(d).value()), reach[i]) << where << " segment " << i;
                }
            }
            const auto expected = first_unreadable_day_read_daily(*curve);
            EXPECT_EQ(first_day_outside_double(*curve), expected) << where;
            unreadable += expected.has_value();
            ++read;
        }
    }
    // The draws reach both sides of the edge.
    EXPECT_GT(unreadable, 0);
    EXPECT_GT(read - unreadable, 0);
}

// Curves whose every pillar factor is a normal double but whose scheme
// carries them past double's range between two pillars: the first such day
// is found, whichever segment holds it.
TEST(CurvesDaysInDouble, FindsTheDayASchemeCarriesPastItsPillars) {
    struct Case {
        Interpolation scheme;
        std::vector<std::int64_t> days;
        std::vector<double> log_dfs;
    };
    const std::vector<Case> cases{
        // A spline turned sharply on two close pillars swings far beyond them.
        {Interpolation::LogCubic, {1, 2, 3000}, {0.0, -600.0, -600.0}},
        {Interpolation::LogCubicFlatLong, {1, 2, 3000}, {0.0, -600.0, -600.0}},
        {Interpolation::LogHermite, {1, 2, 3000}, {0.0, -600.0, -600.0}},
        {Interpolation::NaturalCubic, {1, 2, 3, 3000}, {-1.0, -2.0, -600.0, -650.0}},
        {Interpolation::Hermite, {1, 2, 3, 3000}, {-1.0, -2.0, -600.0, -650.0}},
        {Interpolation::CubicFlatLong, {1, 2, 3, 3000}, {-1.0, -2.0, -600.0, -650.0}},
        // A steep first zero rate held linear to a far pillar: -z t grows with t.
        {Interpolation::LinearZero, {1, 3650}, {-700.0, -1.0}},
        // Knot forwards read from a one-day segment steer a long one (rising
        // factors: no positivity bound holds the knot forwards back).
        {Interpolation::ConvexMonotone, {1, 2, 3000}, {0.0, 600.0, 650.0}},
    };
    for (const Case& c : cases) {
        const std::string where(debug_name(c.scheme));
        const auto curve = curve_of(c.scheme, c.days, c.log_dfs);
        ASSERT_TRUE(curve.has_value()) << where;
        const auto expected = first_unreadable_day_read_daily(*curve);
        ASSERT_TRUE(expected.has_value()) << where;
        EXPECT_EQ(first_day_outside_double(*curve), expected) << where;
    }
}

// A split curve keeps no bound on its second scheme: it is read day by day.
TEST(CurvesDaysInDouble, SplitCurvesAreReadDayByDay) {
    const auto curve = curve_of(Interpolation::LogLinear, {1, 2, 3, 3000}, {0.0, -1.0, -600.0, -600.0});
    ASSERT_TRUE(curve.has_value());
    EXPECT_FALSE(first_day_outside_double(*curve).has_value());
    const auto split = curve->with_interpolation_split(kRef.add_days(1).value(), Interpolation::LogCubic);
    ASSERT_TRUE(split.has_value());
    const auto expected = first_unreadable_day_read_daily(*split);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(first_day_outside_double(*split), expected);
}

}  // namespace
}  // namespace zadezozad::curves
