/*
 * Checks a discount curve built from dated pillars: its construction errors, queries, behaviour
 * past the last pillar, split interpolation, risk rows and day-by-day shortcuts. Time is days from
 * the reference date divided by 365, and the reference date is grid point 0, so pillar k sits at
 * grid point k + 1. Risk is tested in two ways: the curve's own sensitivities, which open a
 * recording themselves, and a manual route that registers the pillars as inputs, queries, sweeps
 * and then collects rows. The expected derivatives come from rebuilding the curve with one
 * pillar's zero rate moved.
 */
#include "curves/piecewise_discount_curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/panic.hpp"

namespace zadezozad::curves {
namespace {

// Unwraps at once, so it is meant for literal dates that exist in the calendar.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

const Date kRef = ymd(2024, 1, 2);

// Six pillars from three months to ten years. Several tests refer to them by position, such as [4]
// for 2029 or grid point 6 for 2034, and use some of the dates as split boundaries, so a change
// here reaches those tests too.
std::vector<std::pair<Date, double>> zero_pillars() {
    return {{ymd(2024, 4, 2), 0.031}, {ymd(2024, 7, 2), 0.032}, {ymd(2025, 1, 2), 0.034}, {ymd(2026, 1, 2), 0.036},
            {ymd(2029, 1, 2), 0.038}, {ymd(2034, 1, 2), 0.039}};
}

// Unwraps the result, so it suits valid pillars only; the tests of refusals call the factory
// directly to see the error.
PiecewiseDiscountCurve zero_curve(Interpolation scheme, const std::vector<std::pair<Date, double>>& pillars) {
    return PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, scheme).value();
}

TEST(CurvesPiecewiseDiscount, ConstructionErrors) {
    EXPECT_EQ(PiecewiseDiscountCurve::from_zero_rates(kRef, {}, Interpolation::LogLinear).error().display(),
              "curve has no pillars");
    // The reference date already holds the first grid point, so a pillar on it repeats a date and
    // breaks the strict order even when it is the sole pillar.
    const std::vector<std::pair<Date, double>> on_reference{{kRef, 0.03}};
    EXPECT_EQ(PiecewiseDiscountCurve::from_zero_rates(kRef, on_reference, Interpolation::LogLinear).error().display(),
              "pillar dates must be strictly ascending");
    // Positivity is reported before the order of the dates.
    const std::vector<std::pair<Date, double>> both_wrong{{ymd(2025, 1, 1), 0.0}, {ymd(2024, 6, 1), 0.99}};
    EXPECT_EQ(
        PiecewiseDiscountCurve::from_discount_factors(kRef, both_wrong, Interpolation::LogLinear).error().display(),
        "discount factors must be strictly positive");
    const std::vector<std::pair<Date, double>> nan_zero{{ymd(2025, 1, 1), std::nan("")}};
    EXPECT_EQ(PiecewiseDiscountCurve::from_zero_rates(kRef, nan_zero, Interpolation::LogLinear).error().kind,
              CurveError::Kind::NonFinite);
    // NaN fails a greater-than-zero comparison, so for a discount factor it is reported as not
    // positive. A zero rate has no sign rule, which is why the same NaN above is reported as not
    // finite.
    const std::vector<std::pair<Date, double>> nan_df{{ymd(2025, 1, 1), std::nan("")}};
    EXPECT_EQ(PiecewiseDiscountCurve::from_discount_factors(kRef, nan_df, Interpolation::LogLinear).error().kind,
              CurveError::Kind::NonPositiveDiscount);
    // Infinity passes the positivity check and is caught by the one for finite numbers, which
    // shows that both are needed.
    const std::vector<std::pair<Date, double>> inf_df{{ymd(2025, 1, 1), HUGE_VAL}};
    EXPECT_EQ(PiecewiseDiscountCurve::from_discount_factors(kRef, inf_df, Interpolation::LogLinear).error().kind,
              CurveError::Kind::NonFinite);
}

TEST(CurvesPiecewiseDiscount, PillarsAndQueriesStayWithinTheNormalDoubles) {
    const Date y1 = ymd(2025, 1, 2);
    // The pillar is 366 days out, so t is about 1.0027. A rate of 800 gives exp(-802), which is 0;
    // 708 gives exp(-709.9), just below the smallest normal double near exp(-708.4); and -710
    // gives exp(711.9), which overflows.
    for (double zero : {800.0, 708.0, -710.0}) {
        const std::vector<std::pair<Date, double>> pillars{{y1, zero}};
        const auto refused = PiecewiseDiscountCurve::from_zero_rates(kRef, pillars, Interpolation::LogLinear);
        ASSERT_FALSE(refused.has_value()) << zero;
        // Just the first 67 characters are compared, up to "got", because the number after it
        // differs from case to case.
        EXPECT_EQ(refused.error().display().substr(0, 67),
                  "discount factor at 2025-01-02 must be a normal positive double, got") << zero;
    }
    // The first two factors are positive but subnormal, so a plain test for more than zero would
    // let them in. The last two lie close to the ends of the normal range and must be accepted.
    const std::pair<double, CurveError::Kind> factors[] = {
        {5e-324, CurveError::Kind::AbnormalDiscount}, {1e-310, CurveError::Kind::AbnormalDiscount},
        {1e-300, CurveError::Kind::NoPillars}, {1e308, CurveError::Kind::NoPillars},  // NoPillars: accepted
    };
    for (const auto& [df, kind] : factors) {
        const std::vector<std::pair<Date, double>> pillars{{y1, df}};
        const auto curve = PiecewiseDiscountCurve::from_discount_factors(kRef, pillars, Interpolation::LogLinear);
        // NoPillars can serve as the mark for success because each of these curves has a pillar,
        // so that error cannot arise here.
        EXPECT_EQ(curve ? CurveError::Kind::NoPillars : curve.error().kind, kind) << df;
    }

    // Queries far out on a continued zero-rate scheme name the date instead
    // of answering 0, and so do risk rows.
    auto steep = zero_curve(Interpolation::LinearZero, {{y1, 0.03}, {ymd(2026, 1, 2), 0.5}, {ymd(2027, 1, 2), 2.0}});
    steep.set_extrapolation(Extrapolation::Continue);
    const Date far = ymd(9999, 12, 31);
    EXPECT_EQ(steep.checked_discount(far).error().display(), "discount factor underflows at 9999-12-31");
    EXPECT_EQ(steep.zero_rate_sensitivities(far).error().kind, CurveError::Kind::DiscountUnderflow);
    // The rates stay finite although the discount factor has gone to 0. They have to come from the
    // log ordinates, as the log of the underflowed factor would be infinite.
    EXPECT_TRUE(std::isfinite(steep.checked_zero_rate(far)->value()));
    EXPECT_TRUE(std::isfinite(steep.checked_forward_rate(ymd(9000, 1, 1), far)->value()));

    // Zero and a subnormal number both count as underflow, infinity as overflow, and NaN has a
    // message of its own. A factor of 1e-300 is tiny but still normal, so it passes below.
    const std::pair<double, const char*> read_back[] = {
        {0.0, "discount factor underflows at 2030-01-01"},     {1e-310, "discount factor underflows at 2030-01-01"},
        {HUGE_VAL, "discount factor overflows at 2030-01-01"}, {std::nan(""), "discount factor at 2030-01-01 is not a finite number"},
    };
    for (const auto& [df, message] : read_back) {
        EXPECT_EQ(check_discount_factor(ymd(2030, 1, 1), df).error().display(), message) << df;
    }
    EXPECT_TRUE(check_discount_factor(ymd(2030, 1, 1), 1e-300).has_value());
}

TEST(CurvesPiecewiseDiscount, BasicQueries) {
    // 365 days after the reference date (2024 is a leap year).
    const std::vector<std::pair<Date, double>> one_year{{ymd(2025, 1, 1), 0.95}};
    const auto curve =
        PiecewiseDiscountCurve::from_discount_factors(ymd(2024, 1, 2), one_year, Interpolation::LogLinear).value();
    // 365 days over 365 makes the time exactly 1, so the zero rate is simply -ln(0.95), about
    // 5.13%.
    EXPECT_DOUBLE_EQ(curve.taus()[1], 1.0);
    EXPECT_NEAR(curve.zero_rate(ymd(2025, 1, 1)).value(), -std::log(0.95), 1e-15);
    EXPECT_EQ(curve.discount(curve.reference_date()).value(), 1.0);
    // The rate at time 0 would be 0 / 0; the curve answers 0 for it, and likewise for a forward
    // over an empty period.
    EXPECT_EQ(curve.zero_rate(curve.reference_date()).value(), 0.0);
    EXPECT_EQ(curve.forward_rate(ymd(2024, 6, 1), ymd(2024, 6, 1)).value(), 0.0);

    // The checked query hands back an error with both dates, while the plain one throws for the
    // same date.
    const auto before = curve.checked_discount(ymd(2023, 12, 31));
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().display(), "discount curve query: date 2023-12-31 is before reference date 2024-01-02");
    EXPECT_THROW(curve.discount(ymd(2023, 12, 31)), InternalError);
    EXPECT_FALSE(curve.zero_rate_sensitivities(ymd(2023, 12, 31)).has_value());
    // The rates answer 0 where time does not move forward, before the
    // reference date too; a forward that must read an earlier discount
    // factor is refused like the discount factor itself.
    EXPECT_EQ(curve.zero_rate(ymd(2023, 12, 31)).value(), 0.0);
    EXPECT_EQ(curve.forward_rate(ymd(2023, 12, 31), ymd(2023, 12, 1)).value(), 0.0);
    // The end date is before the start, so the answer is 0 without reading a discount factor, even
    // though the end also lies before the reference date. In the next line time does move forward,
    // the early start has to be read, and the query throws.
    EXPECT_EQ(curve.forward_rate(ymd(2024, 6, 1), ymd(2023, 12, 1)).value(), 0.0);
    EXPECT_THROW(curve.forward_rate(ymd(2023, 12, 31), ymd(2024, 6, 1)), InternalError);
}

// Beyond the last pillar: every scheme on discount factors or their logs
// carries the last segment's forward on (never a zero forward), the zero-rate
// schemes hold the last zero rate; the discount factor is continuous at the
// last pillar in every scheme.
TEST(CurvesPiecewiseDiscount, RightTailPerScheme) {
    const Date last = zero_pillars().back().first;
    const Date before_last = zero_pillars()[4].first;
    const Date later = ymd(2045, 6, 2);
    const double t_last = static_cast<double>(last - kRef) / 365.0;
    const double t_before = static_cast<double>(before_last - kRef) / 365.0;
    // The forward between the last two pillars, from the difference of rate times time: (0.3903 -
    // 0.1902) / 5.0027, or about 4.0%. It differs from the last zero rate of 3.9%, so the two
    // kinds of tail can be told apart.
    const double segment_forward = (0.039 * t_last - 0.038 * t_before) / (t_last - t_before);
    // Walks the enumeration by number, so the schemes have to be numbered from 0 without gaps up
    // to the count. A scheme added that way is tested here with no further change.
    for (std::size_t code = 0; code < kInterpolationCount; ++code) {
        const auto scheme = static_cast<Interpolation>(code);
        const auto curve = zero_curve(scheme, zero_pillars());
        SCOPED_TRACE(std::string(debug_name(scheme)));
        const double df_last = std::exp(-0.039 * t_last);
        EXPECT_NEAR(curve.discount(last).value(), df_last, 1e-15);
        const double next_day = curve.discount(last.add_days(1).value()).value();
        // One day at about 4% moves the factor by 0.04 / 365, or 1.1e-4 of itself. The limit of
        // 2e-4 allows that and catches a jump.
        EXPECT_NEAR(next_day, df_last, 2e-4 * df_last);  // continuous: one day's worth of a few percent
        if (is_zero_rate_scheme(scheme)) {
            EXPECT_NEAR(curve.zero_rate(later).value(), 0.039, 1e-14);
        } else {
            EXPECT_NEAR(curve.forward_rate(last, later).value(), segment_forward, 1e-13);
            EXPECT_NEAR(next_day, df_last * std::exp(-segment_forward / 365.0), 1e-15);
        }
    }
    // A split curve extends by its second scheme.
    const auto split = zero_curve(Interpolation::LinearZero, zero_pillars())
                           .with_interpolation_split(ymd(2025, 1, 2), Interpolation::LogLinear)
                           .value();
    EXPECT_NEAR(split.forward_rate(last, later).value(), segment_forward, 1e-13);
    const auto back = zero_curve(Interpolation::LogLinear, zero_pillars())
                          .with_interpolation_split(ymd(2025, 1, 2), Interpolation::LinearZero)
                          .value();
    EXPECT_NEAR(back.zero_rate(later).value(), 0.039, 1e-14);
}

TEST(CurvesPiecewiseDiscount, ContinuedRightTail) {
    const auto flat = zero_curve(Interpolation::LogLinear, zero_pillars());
    // This form returns a changed curve and leaves the one it is called on as it was, so both
    // rules can be compared side by side.
    const auto cont = flat.with_extrapolation(Extrapolation::Continue);
    const Date later = ymd(2040, 1, 2);
    // Under either rule a log-linear curve continues its last forward.
    EXPECT_EQ(cont.discount(later).value(), flat.discount(later).value());

    // Zero-rate schemes: flat keeps the last zero rate; continue extends its chord.
    const auto lz = zero_curve(Interpolation::LinearZero, zero_pillars());
    EXPECT_NEAR(lz.zero_rate(later).value(), 0.039, 1e-12);
    // Grid points 5 and 6 are the last two pillars, as point 0 is the reference date. The rate
    // rises by 0.001 over 5.0027 years; carried on for another 6.0027 years it reaches about
    // 4.02%, where the flat rule stays at 3.9%.
    const double slope = (0.039 - 0.038) / (lz.taus()[6] - lz.taus()[5]);
    const double t = static_cast<double>(later - kRef) / 365.0;
    EXPECT_NEAR(lz.with_extrapolation(Extrapolation::Continue).zero_rate(later).value(),
                0.039 + slope * (t - lz.taus()[6]), 1e-12);
}

TEST(CurvesPiecewiseDiscount, SplitBoundary) {
    const auto curve = zero_curve(Interpolation::LogLinear, zero_pillars());
    // The first pillar is a valid boundary, since it counts as the one pillar needed on the left.
    EXPECT_TRUE(curve.with_interpolation_split(ymd(2024, 4, 2), Interpolation::NaturalCubic).has_value());
    // The three refused dates are the last pillar, which leaves nothing on the right, the
    // reference date, which is not a pillar, and a date between two pillars.
    for (Date bad : {ymd(2034, 1, 2), kRef, ymd(2027, 3, 3)}) {
        auto split = curve.with_interpolation_split(bad, Interpolation::NaturalCubic);
        ASSERT_FALSE(split.has_value());
        EXPECT_EQ(split.error().display(),
                  "mixed-interpolation boundary " + bad.to_string() +
                      " must be one of the curve's pillar dates, with at least one pillar on each side");
    }
    // Both sides reproduce their pillars; the left side is the first scheme's.
    const auto mixed = curve.with_interpolation_split(ymd(2026, 1, 2), Interpolation::NaturalCubic).value();
    for (const auto& [date, zero] : zero_pillars()) EXPECT_NEAR(mixed.zero_rate(date).value(), zero, 1e-15);
    // Left of the boundary the match is exact because log-linear reads only the two points around
    // a date. On the right the other scheme must take over, so there the values have to differ.
    EXPECT_EQ(mixed.discount(ymd(2025, 6, 1)).value(), curve.discount(ymd(2025, 6, 1)).value());
    EXPECT_NE(mixed.discount(ymd(2027, 6, 1)).value(), curve.discount(ymd(2027, 6, 1)).value());
}

TEST(CurvesPiecewiseDiscount, NodesAndRiskRows) {
    const std::vector<std::pair<Date, double>> two{{ymd(2025, 1, 2), 0.03}, {ymd(2026, 1, 2), 0.035}};
    auto curve = zero_curve(Interpolation::LogLinear, two);
    const auto zeros = curve.nodes(true);
    // Two pillars give three nodes because the reference date comes first, with a zero rate of 0
    // or a discount factor of 1 depending on the flag.
    ASSERT_EQ(zeros.size(), 3u);
    EXPECT_EQ(zeros[0], std::make_pair(kRef, 0.0));
    EXPECT_NEAR(zeros[2].second, 0.035, 1e-15);
    EXPECT_EQ(curve.nodes(false)[0].second, 1.0);

    // The pillars have not been registered as inputs yet, so the curve has nothing to look up on a
    // tape and must refuse instead of returning zeros.
    Tape unused;
    EXPECT_FALSE(curve.risk_contributions(unused).has_value());
    auto ok = with_recording_tape([&](Tape& tape) {
        // Has to come before the query: the discount factor is recorded against the slots the
        // pillars have at that moment.
        curve.register_pillars_as_inputs();
        ActiveReal df = curve.discount(ymd(2024, 6, 1));  // depends on the first pillar only
        seed_and_sweep(tape, df);
        const auto rows = curve.risk_contributions(tape).value();
        // There is one row per pillar and none for the reference date, so index 0 is the first
        // pillar. The second pillar's row is present with exactly 0, not left out.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].index, 0u);
        EXPECT_EQ(rows[1].date, ymd(2026, 1, 2));
        EXPECT_NE(rows[0].value, 0.0);
        EXPECT_EQ(rows[1].value, 0.0);
    });
    ASSERT_TRUE(ok.has_value());
}

// Bump one pillar's zero rate, rebuild, and compare with the recorded rows.
TEST(CurvesPiecewiseDiscount, ZeroRateSensitivitiesMatchFiniteDifferences) {
    struct Setup {
        Interpolation scheme;
        std::optional<Interpolation> second;
        Extrapolation extrapolation;
    };
    // Each scheme appears at least once by itself, and the splits mix zero-rate and log schemes in
    // both orders. Both extrapolation rules occur, which matters for the query beyond the last
    // pillar.
    const Setup setups[] = {
        {Interpolation::LogLinear, {}, Extrapolation::Flat},
        {Interpolation::BackwardFlat, {}, Extrapolation::Flat},
        {Interpolation::ForwardFlat, {}, Extrapolation::Continue},
        {Interpolation::LinearZero, {}, Extrapolation::Continue},
        {Interpolation::LogCubic, {}, Extrapolation::Flat},
        {Interpolation::NaturalCubic, {}, Extrapolation::Continue},
        {Interpolation::LogHermite, {}, Extrapolation::Flat},
        {Interpolation::Hermite, {}, Extrapolation::Flat},
        {Interpolation::LogCubicFlatLong, {}, Extrapolation::Continue},
        {Interpolation::CubicFlatLong, {}, Extrapolation::Flat},
        {Interpolation::LogLinear, Interpolation::NaturalCubic, Extrapolation::Continue},
        {Interpolation::Hermite, Interpolation::LogCubic, Extrapolation::Flat},
        {Interpolation::NaturalCubic, Interpolation::LogLinear, Extrapolation::Flat},
        {Interpolation::CubicFlatLong, Interpolation::CubicFlatLong, Extrapolation::Continue},
        {Interpolation::ConvexMonotone, {}, Extrapolation::Flat},
        {Interpolation::LogLinear, Interpolation::ConvexMonotone, Extrapolation::Continue},
        {Interpolation::ConvexMonotone, Interpolation::LinearZero, Extrapolation::Flat},
    };
    // Must be one of the base pillar dates, here the third, or the split would be refused and the
    // unwrapping in the builder would fail.
    const Date boundary = ymd(2025, 1, 2);
    auto build = [&](const Setup& s, const std::vector<std::pair<Date, double>>& pillars) {
        auto curve = zero_curve(s.scheme, pillars);
        if (s.second) curve = std::move(curve).with_interpolation_split(boundary, *s.second).value();
        // Set last, so the rule applies to the curve as finally built, split included.
        curve.set_extrapolation(s.extrapolation);
        return curve;
    };
    const auto base = zero_pillars();
    for (const Setup& s : setups) {
        const auto curve = build(s, base);
        // One date before the first pillar, three in different segments on both sides of the split
        // boundary, and one past the last pillar.
        for (Date query : {ymd(2024, 2, 15), ymd(2024, 9, 30), ymd(2027, 5, 5), ymd(2033, 2, 1), ymd(2040, 8, 8)}) {
            const auto sens = curve.zero_rate_sensitivities(query).value();
            ASSERT_EQ(sens.size(), base.size());
            for (std::size_t k = 0; k < base.size(); ++k) {
                // Rebuilds the whole curve from moved zero rates, so the difference also takes in
                // how the moments and a split depend on the pillars.
                const auto bumped = [&](double h) {
                    auto pillars = base;
                    pillars[k].second += h;
                    return build(s, pillars).discount(query).value();
                };
                const double h = 1e-6;
                // Five-point central difference, whose error falls with the fourth power of h. For
                // a straight line of slope s the top is 16hs - 4hs = 12hs, which the division
                // turns back into s.
                const double fd = (8.0 * (bumped(h) - bumped(-h)) - (bumped(2 * h) - bumped(-2 * h))) / (12.0 * h);
                EXPECT_EQ(sens[k].first, base[k].first);
                // The tolerance is absolute for derivatives below 1 and relative above that, so
                // near-zero rows do not ask for more accuracy than the differences have.
                EXPECT_NEAR(sens[k].second, fd, 1e-7 * std::max(1.0, std::fabs(fd)))
                    << debug_name(s.scheme) << " at " << query.to_string() << " pillar " << k;
            }
        }
    }
}

// A monotone-convex curve keeps the days about its inner breaks once built;
// a solver's step that moves an ordinate moves them, so the curve finds them
// afresh until it is solved again, and keeps them from then on.
TEST(CurvesPiecewiseDiscount, ConvexMonotoneNodeDatesFollowTheOrdinates) {
    // The same dates as the standard pillars, so both curves share one grid and the ordinates can
    // be copied across by index.
    const std::vector<Date> dates = {ymd(2024, 4, 2), ymd(2024, 7, 2), ymd(2025, 1, 2), ymd(2026, 1, 2),
                                     ymd(2029, 1, 2), ymd(2034, 1, 2)};
    std::vector<std::pair<Date, double>> hump;
    for (std::size_t k = 0; k < dates.size(); ++k) {
        hump.emplace_back(dates[k], std::array{0.030, 0.045, 0.020, 0.035, 0.010, 0.040}[k]);
    }
    const PiecewiseDiscountCurve target = zero_curve(Interpolation::ConvexMonotone, hump);
    PiecewiseDiscountCurve moving = zero_curve(Interpolation::ConvexMonotone, zero_pillars());
    const std::vector<Date> want = target.node_dates();
    // Two conditions that give the test its meaning: the target has dates beyond its day nodes,
    // and the moving curve starts out with different ones. Otherwise stale dates could pass as
    // fresh.
    ASSERT_GT(want.size(), target.day_nodes().size());
    ASSERT_NE(moving.node_dates(), want);
    // The index counts pillars from 0 and leaves out the reference date. After this loop the
    // ordinates equal the target's, but the curve does not yet count as solved.
    for (std::size_t k = 0; k < dates.size(); ++k) moving.set_pillar_log_df(k, target.pillar_log_df(k));
    // Changing an ordinate must drop the kept dates, since the inner breaks move with the
    // ordinates. The next line shows that asking still gives the right dates, found anew.
    EXPECT_FALSE(moving.kept_node_dates().has_value());
    EXPECT_EQ(moving.node_dates(), want);
    // Tells the curve that its ordinates are final. From here it may keep the dates, and they must
    // belong to the ordinates as they are now, not to those it was built with.
    moving.mark_solved();
    const auto kept = moving.kept_node_dates();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(std::vector<Date>(kept->begin(), kept->end()), want);
    EXPECT_EQ(moving.node_dates(), want);
}

// The monotone-convex value moves with its pillars through the knot forwards,
// their positivity bound and the split point of each segment; the recorded
// rows are the derivatives of all of it. Curves chosen so that every region
// of the scheme and both sides of the bound are met.
TEST(CurvesPiecewiseDiscount, ConvexMonotoneRiskIsTheTrueDerivative) {
    const std::vector<Date> dates = {ymd(2024, 4, 2), ymd(2024, 7, 2), ymd(2025, 1, 2), ymd(2026, 1, 2),
                                     ymd(2029, 1, 2), ymd(2034, 1, 2)};
    // The last set follows from its forwards: a quarter at 1% and a quarter at -2% add up to
    // 0.0025 - 0.005 = -0.0025, and over half a year that is a zero rate of -0.5%. Half a year
    // more at 0.2% brings the sum to -0.0015, the one-year rate.
    const std::vector<std::vector<double>> zero_sets = {
        {0.031, 0.032, 0.034, 0.036, 0.038, 0.039},     // gently upward
        {0.030, 0.045, 0.020, 0.035, 0.010, 0.040},     // hump and dip: bounds active
        {0.050, 0.045, 0.040, 0.030, 0.025, 0.024},     // inverted
        {-0.005, -0.004, -0.002, 0.001, 0.003, 0.002},  // negative short end
        {0.02, 0.0201, 0.08, 0.0805, 0.001, 0.0011},    // flat steps and jumps
        // Forwards 1%, -2%, 0.2%, 9%, 0.1%, 5%: the bound holds the first inner knot
        // at 0 and the third at twice its left segment's forward.
        {0.01, -0.005, -0.0015, 0.04425, 0.0183, 0.03415},
    };
    std::size_t rows_checked = 0;
    for (const auto& zeros : zero_sets) {
        std::vector<std::pair<Date, double>> base;
        for (std::size_t k = 0; k < dates.size(); ++k) base.emplace_back(dates[k], zeros[k]);
        // The days run from 20 to 3706 in steps of 97. The last pillar is on day 3653, so the
        // final query falls in the extrapolated tail.
        for (int day = 20; day < 3800; day += 97) {
            const Date query = kRef.add_days(day).value();
            const auto sens = zero_curve(Interpolation::ConvexMonotone, base).zero_rate_sensitivities(query).value();
            ASSERT_EQ(sens.size(), base.size());
            for (std::size_t k = 0; k < base.size(); ++k) {
                // Where the knot forwards nearly cancel the scheme curves
                // sharply, so the differences take the five-point stencil.
                const auto bumped = [&](double h) {
                    auto pillars = base;
                    pillars[k].second += h;
                    return zero_curve(Interpolation::ConvexMonotone, pillars).discount(query).value();
                };
                const double h = 1e-6;
                const double fd = (8.0 * (bumped(h) - bumped(-h)) - (bumped(2 * h) - bumped(-2 * h))) / (12.0 * h);
                // The relative part follows the size of the derivative, and the small absolute
                // part covers rows where the derivative is 0 or close to it.
                EXPECT_NEAR(sens[k].second, fd, 1e-7 * std::fabs(fd) + 1e-9)
                    << "set " << zeros[1] << " at " << query.to_string() << " pillar " << k;
                // Two zeros agree without proving anything, so just the rows with a real
                // derivative are counted. The total at the end must pass 500 of the 1404 compared,
                // or the queries have missed most of the risk.
                if (fd != 0.0) ++rows_checked;
            }
        }
    }
    EXPECT_GT(rows_checked, 500u);
}

TEST(CurvesPiecewiseDiscount, ConvexMonotoneCurvesReportRiskRows) {
    const auto curve = zero_curve(Interpolation::ConvexMonotone, zero_pillars());
    // An empty refusal means that the curve can give derivatives; it is asked again below for a
    // curve whose second part is monotone-convex.
    EXPECT_FALSE(curve.adjoint_refusal().has_value());
    for (const auto& [date, zero] : zero_pillars()) EXPECT_NEAR(curve.zero_rate(date).value(), zero, 1e-15);
    const auto sens = curve.zero_rate_sensitivities(ymd(2027, 1, 1)).value();
    ASSERT_EQ(sens.size(), zero_pillars().size());
    // The query lies between the fourth and fifth pillars; both carry risk.
    EXPECT_LT(sens[3].second, 0.0);
    EXPECT_LT(sens[4].second, 0.0);
    auto long_end = zero_curve(Interpolation::LogLinear, zero_pillars())
                        .with_interpolation_split(ymd(2025, 1, 2), Interpolation::ConvexMonotone)
                        .value();
    EXPECT_FALSE(long_end.adjoint_refusal().has_value());
    auto ok = with_recording_tape([&](Tape& tape) {
        long_end.register_pillars_as_inputs();
        ActiveReal df = long_end.discount(ymd(2030, 1, 1));
        seed_and_sweep(tape, df);
        const auto rows = long_end.risk_contributions(tape);
        // An ASSERT inside the lambda leaves only the lambda. The test itself goes on to the check
        // after it, which concerns the recording and not the rows.
        ASSERT_TRUE(rows.has_value());
        // The query in 2030 lies between the fifth and sixth pillars, hence indexes 4 and 5, well
        // inside the part that uses the second scheme.
        EXPECT_NE((*rows)[4].value, 0.0);
        EXPECT_NE((*rows)[5].value, 0.0);
    });
    ASSERT_TRUE(ok.has_value());
}

TEST(CurvesPiecewiseDiscount, SensitivitiesRefuseNestedRecording) {
    const auto curve = zero_curve(Interpolation::LogLinear, zero_pillars());
    auto outer = with_recording_tape([&](Tape&) {
        // The sensitivities open a recording of their own, so inside another one they must hand
        // back an error and not write to the outer tape.
        auto inner = curve.zero_rate_sensitivities(ymd(2025, 1, 1));
        ASSERT_FALSE(inner.has_value());
        EXPECT_EQ(inner.error().display(),
                  "with_recording_tape: a recording is already open on this thread — recordings do not nest");
    });
    ASSERT_TRUE(outer.has_value());
    // Once the outer recording has closed, the same call works again, so the refused attempt has
    // left nothing open on the thread.
    EXPECT_TRUE(curve.zero_rate_sensitivities(ymd(2025, 1, 1)).has_value());
}

TEST(CurvesPiecewiseDiscount, RunsOfDaysEqualTheFactorsOneByOne) {
    // From the reference date through every pillar and twelve years past the
    // last: log-linear walks its bracket; the other shapes take the default.
    const std::vector<PiecewiseDiscountCurve> curves = {
        zero_curve(Interpolation::LogLinear, zero_pillars()),
        zero_curve(Interpolation::LogLinear, zero_pillars()).with_extrapolation(Extrapolation::Continue),
        zero_curve(Interpolation::LogLinear, zero_pillars()).with_interpolation_split(ymd(2026, 1, 2),
                                                                                      Interpolation::LinearZero).value(),
        zero_curve(Interpolation::LinearZero, zero_pillars()),
    };
    for (const auto& curve : curves) {
        // One run starts on the reference date and the other in the middle of a segment, so the
        // walk also has to find its first bracket correctly.
        for (const Date first : {kRef, ymd(2025, 6, 30)}) {
            std::vector<double> run(7000);
            curve.discount_run(first, run);
            for (std::size_t k = 0; k < run.size(); k += 1) {
                // Compared exactly: a run is a faster way to the same numbers, and a caller may
                // switch between the two without seeing any change.
                ASSERT_EQ(run[k], curve.discount(first.add_days(std::int64_t(k)).value()).value())
                    << curve.debug() << " day " << k;
            }
        }
    }
}

TEST(CurvesPiecewiseDiscount, LogLinearDaysReadTheSegmentTheSearchFinds) {
    // Pillars on consecutive days, a long gap, and a grid too long for the
    // day table: every day from the reference date to past the last pillar
    // gives the value of the searched bracket, bit for bit, off and on a tape.
    const std::vector<std::pair<Date, double>> dense = {{ymd(2024, 1, 3), 0.050},
                                                        {ymd(2024, 1, 4), 0.049},
                                                        {ymd(2024, 1, 5), 0.0515},
                                                        {ymd(2024, 2, 5), 0.047},
                                                        {ymd(2031, 7, 9), 0.039},
                                                        {ymd(2031, 7, 10), 0.0391}};
    // Lies beyond the longest span the day table covers, so this grid has no table and the curve
    // must fall back to searching.
    const Date far = kRef.add_days(DaySegmentIndex::kMaxDays + 40).value();
    const std::vector<std::pair<Date, double>> long_grid = {{ymd(2030, 1, 2), 0.03}, {far, 0.035}};
    for (const auto& pillars : {dense, zero_pillars(), long_grid}) {
        const auto curve = zero_curve(Interpolation::LogLinear, pillars);
        std::vector<double> ys;
        for (const auto& y : curve.log_dfs()) ys.push_back(y.value());
        const std::int64_t last = pillars.back().first - kRef;
        for (std::int64_t day = 0; day <= last + 400; ++day) {
            const Date date = kRef.add_days(day).value();
            const double t = static_cast<double>(day) / 365.0;
            // Past the last pillar the two are meant to differ: the bare scheme holds the last
            // ordinate, while the curve carries the last forward on. So there the value is only
            // checked to be finite.
            if (t > curve.taus().back()) {
                EXPECT_TRUE(std::isfinite(curve.log_df(date).value()));
                continue;
            }
            // The time above must be formed as whole days divided by 365, as the grid times are;
            // another formula could differ in the last bit and break the exact comparison.
            const double searched =
                interpolate_with(Interpolation::LogLinear, nullptr, curve.taus(), curve.log_dfs(), t).value();
            ASSERT_EQ(curve.log_df(date).value(), searched) << "day " << day;
            ASSERT_EQ(curve.log_df(date).value(), interpolate_value(Interpolation::LogLinear, nullptr, curve.taus(), ys, t))
                << "day " << day;
        }
        // On a tape the value and the pillar partials are the searched ones.
        auto taped = with_recording_tape([&](Tape& tape) {
            // Works on a copy because registering in place ties the curve's own ordinates to the
            // tape, and the original is shared by the checks above.
            PiecewiseDiscountCurve copy(curve);
            copy.register_pillars_in_place();
            for (std::int64_t day = 0; day <= last; day += 7) {
                const double t = static_cast<double>(day) / 365.0;
                const ActiveReal ours = copy.log_df(kRef.add_days(day).value());
                const ActiveReal searched =
                    interpolate_with(Interpolation::LogLinear, nullptr, copy.taus(), copy.log_dfs(), t);
                EXPECT_EQ(ours.value(), searched.value());
                // Sweeping the difference tests all the pillar partials together: where both
                // readings use the same weights, each pillar's adjoint cancels to exactly 0.
                ActiveReal gap = ours - searched;
                // Many days share one tape, so the adjoints of the previous day have to be cleared
                // before each sweep.
                tape.zero_adjoints();
                seed_and_sweep(tape, gap);
                for (const auto& y : copy.log_dfs()) EXPECT_EQ(tape.adjoint(y.slot()), 0.0) << "day " << day;
            }
        });
        ASSERT_TRUE(taped.has_value());
    }
}

TEST(CurvesPiecewiseDiscount, DayIndexIsTheFirstGridPointAfterEachDay) {
    const std::vector<std::int64_t> days = {0, 1, 2, 40, 41, 400};
    const auto index = DaySegmentIndex::for_days(days);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->last_day(), 400);
    // The day itself does not count as after: day 39 gives index 3, the point 40, while day 40
    // gives index 4, the point 41. The loop stops before 400 because no point follows the last
    // day.
    for (std::int64_t day = 0; day < 400; ++day) {
        const auto after = std::upper_bound(days.begin(), days.end(), day) - days.begin();
        ASSERT_EQ(index->first_after(day), static_cast<std::size_t>(after)) << "day " << day;
    }
    // A single point has no segment, and a span one day over the limit would need too large a
    // table. Both return null, which tells the caller to search.
    const std::vector<std::int64_t> one = {0};
    const std::vector<std::int64_t> too_long = {0, DaySegmentIndex::kMaxDays + 1};
    EXPECT_EQ(DaySegmentIndex::for_days(one), nullptr);
    EXPECT_EQ(DaySegmentIndex::for_days(too_long), nullptr);
    // A grid whose days do not ascend has no segments to fill: searched instead.
    for (const std::vector<std::int64_t>& unordered : {std::vector<std::int64_t>{0, 40, 40, 90},
                                                        std::vector<std::int64_t>{0, 90, 40}}) {
        EXPECT_EQ(DaySegmentIndex::for_days(unordered), nullptr);
    }
}

}  // namespace
}  // namespace zadezozad::curves
