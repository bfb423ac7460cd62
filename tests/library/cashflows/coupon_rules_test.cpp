#include <gtest/gtest.h>

#include <memory>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/inflation_observation.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/term_coupon_rates.hpp"
#include "leg_test_support.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::cashflows {
namespace {

using namespace testing;
using curves::PiecewiseDiscountCurve;

const Date kRef = ymd(2025, 3, 12);
const DayCountFraction kAct360 = DayCountFraction::Act360;

double yf(Date a, Date b) { return kAct360.year_fraction(a, b); }

struct Market {
    PiecewiseDiscountCurve proj = smooth_curve(kRef, 0.03, 0.01);
    market::FixingStore store;
    double forward(Date s, Date e) const {
        return (proj.discount(s).value() / proj.discount(e).value() - 1.0) / yf(s, e);
    }
};

IborCoupon ibor_coupon(Date start, Date end, std::optional<Date> fixing) {
    return IborCoupon{.payment = end, .accrual_start = start, .accrual_end = end, .notional = 1e6, .index = "K",
                      .day_count = kAct360, .gearing = 2.0, .spread = 0.001, .fixing_date = fixing};
}

TEST(CashflowsIborRule, FixingOrProjection) {
    Market m;
    const Date start = ymd(2025, 3, 14), end = ymd(2025, 6, 16);
    m.store.insert("K", kRef.add_days(-1).value(), 0.04, market::FixingProvenance::Published);
    m.store.insert("K", kRef, 0.05, market::FixingProvenance::Published);
    m.store.insert("K", ymd(2025, 4, 1), 0.06, market::FixingProvenance::Materialized);
    struct Case {
        std::optional<Date> fixing;
        double rate;
        bool carried;
    };
    const double projected = 2.0 * m.forward(start, end) + 0.001;
    for (const Case& c : {Case{kRef.add_days(-1).value(), 2 * 0.04 + 0.001, false},  // a past reset reads the store
                          Case{kRef, 2 * 0.05 + 0.001, false},          // on R the day's fixing once stored
                          Case{kRef.add_days(1).value(), projected, true},  // after R only a materialised one
                          Case{ymd(2025, 4, 1), 2 * 0.06 + 0.001, false},  // a materialised future reset
                          Case{std::nullopt, projected, true}}) {         // no reset date: always projected
        const RateWithCarry r = rate_with_carry(ibor_coupon(start, end, c.fixing), &m.proj, &m.store, std::nullopt);
        EXPECT_NEAR(r.rate.value(), c.rate, 1e-15);
        EXPECT_EQ(r.carry.has_value(), c.carried);
    }
    // Without a projection curve the rate is the spread, the store unread.
    EXPECT_EQ(rate_with_carry(ibor_coupon(start, end, kRef.add_days(-1).value()), nullptr, &m.store, std::nullopt)
                  .rate.value(),
              0.001);
    // A past reset without a fixing is the fixing of R, whether the period is
    // under way or ended, never the forward clamped to R (the elapsed days
    // at nothing): its index's when the coupon carries one (lagged two
    // business days, 3M modified following: 14 March to 16 June), else over a
    // period as long as its own from R.
    const Date past = ymd(2025, 1, 10);
    const auto from_r = [&](std::int64_t days) {
        const Date e = kRef.add_days(days).value();
        return (1.0 / m.proj.discount(e).value() - 1.0) / yf(kRef, e);
    };
    auto straddling = rate_with_carry(ibor_coupon(past, end, ymd(2025, 1, 8)), &m.proj, &m.store, std::nullopt);
    EXPECT_NEAR(straddling.rate.value(), 2.0 * from_r(end - past) + 0.001, 1e-15);
    EXPECT_FALSE(straddling.carry);
    auto ended = rate_with_carry(ibor_coupon(past, ymd(2025, 2, 10), ymd(2025, 1, 8)), &m.proj, &m.store, std::nullopt);
    EXPECT_NEAR(ended.rate.value(), 2.0 * from_r(31) + 0.001, 1e-15);
    indices::IborIndex index{.name = "K", .currency = "EUR", .fixing_key = "K",
                             .tenor = time::Period(3, time::PeriodEnum::Month),
                             .fixing_calendar = std::make_shared<calendars::WeekendsOnly>(), .fixing_lag = 2};
    for (const Date accrual_end : {end, ymd(2025, 2, 10)}) {
        IborCoupon indexed = ibor_coupon(past, accrual_end, ymd(2025, 1, 8));
        indexed.term_index = std::make_shared<const indices::IborIndex>(index);
        EXPECT_NEAR(rate_with_carry(indexed, &m.proj, &m.store, std::nullopt).rate.value(),
                    2.0 * m.forward(start, end) + 0.001, 1e-15);
    }
    // A zero-length projection period gives the spread.
    EXPECT_NEAR(rate_with_carry(ibor_coupon(end, end, std::nullopt), &m.proj, nullptr, std::nullopt).rate.value(),
                0.001, 1e-15);
}

TEST(CashflowsIborRule, CarryAndAccrualOverride) {
    Market m;
    const Date a = ymd(2025, 3, 14), b = ymd(2025, 6, 16), c = ymd(2025, 9, 15);
    const RateWithCarry first = rate_with_carry(ibor_coupon(a, b, std::nullopt), &m.proj, nullptr, std::nullopt);
    // A carry dated at the next start stands in for the curve; a stale one is ignored.
    const Carry fake{b, ActiveReal(first.carry->factor.value() * 1.01)};
    const double with_fake = rate_with_carry(ibor_coupon(b, c, std::nullopt), &m.proj, nullptr, fake).rate.value();
    EXPECT_NEAR(with_fake, 2.0 * ((1.01 * m.proj.discount(b).value() / m.proj.discount(c).value() - 1) / yf(b, c)) + 0.001,
                1e-14);
    const Carry stale{a, ActiveReal(0.5)};
    EXPECT_NEAR(rate_with_carry(ibor_coupon(b, c, std::nullopt), &m.proj, nullptr, stale).rate.value(),
                2.0 * m.forward(b, c) + 0.001, 1e-15);
    // An override accrues and, without a fixing period, projects under the override.
    IborCoupon overridden = ibor_coupon(a, b, std::nullopt);
    overridden.day_count_override = DayCountFraction::Act365Fixed;
    const double t365 = DayCountFraction(DayCountFraction::Act365Fixed).year_fraction(a, b);
    const double f365 = (m.proj.discount(a).value() / m.proj.discount(b).value() - 1.0) / t365;
    EXPECT_NEAR(amount(AnyCashflow(overridden), &m.proj, nullptr).value(), 1e6 * (2.0 * f365 + 0.001) * t365, 1e-8);
}

TEST(CashflowsZeroCoupons, ClosedForms) {
    const Date start = ymd(2025, 1, 1), end = ymd(2027, 1, 1);
    ZeroFixedRateCoupon zero{.payment = end, .accrual_start = start, .accrual_end = end, .notional = 100.0,
                             .fixed_rate = 0.05, .day_count = DayCountFraction::Act365Fixed};
    const double tau = DayCountFraction(DayCountFraction::Act365Fixed).year_fraction(start, end);
    struct Case {
        time::AccrualCompounding compounding;
        double amount;
    };
    for (const Case& c : {Case{time::AccrualCompounding::Simple, 100.0 * 0.05 * tau},
                          Case{time::AccrualCompounding::Compounded, 100.0 * (std::pow(1.05, tau) - 1.0)},
                          Case{time::AccrualCompounding::Continuous, 100.0 * std::expm1(0.05 * tau)}}) {
        zero.compounding = c.compounding;
        EXPECT_NEAR(amount(zero).value(), c.amount, 1e-12);
    }
}

TEST(CashflowsZeroCoupons, IborGrowth) {
    Market m;
    const std::vector<Date> dates{ymd(2025, 3, 14), ymd(2025, 6, 16), ymd(2025, 9, 15), ymd(2025, 12, 15)};
    ZeroIborCoupon coupon{.payment = dates.back(), .accrual_start = dates.front(), .accrual_end = dates.back(),
                          .notional = 1e6, .day_count = kAct360, .index = std::string("K")};
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
        coupon.sub_periods.push_back({yf(dates[i], dates[i + 1]), dates[i], dates[i + 1],
                                      dates[i].add_days(-2).value(), dates[i], dates[i + 1], kAct360});
    }
    const double closed = m.proj.discount(dates.front()).value() / m.proj.discount(dates.back()).value();
    // Tiling sub-periods telescope: compounding them gives the closed form.
    EXPECT_NEAR(growth(coupon, &m.proj, nullptr).value(), closed, 1e-14);
    coupon.telescopes = true;
    EXPECT_EQ(growth(coupon, &m.proj, nullptr).value(), closed);
    // With no sub-periods the closed form applies whatever the fixings.
    ZeroIborCoupon bare = coupon;
    bare.sub_periods.clear();
    bare.telescopes = false;
    EXPECT_EQ(growth(bare, &m.proj, &m.store).value(), closed);
    // A materialised reset breaks the closed form: that sub-period takes its fixing.
    m.store.insert("K", dates[1].add_days(-2).value(), 0.07, market::FixingProvenance::Materialized);
    const double expected = (1 + m.forward(dates[0], dates[1]) * coupon.sub_periods[0].weight) *
                            (1 + 0.07 * coupon.sub_periods[1].weight) *
                            (1 + m.forward(dates[2], dates[3]) * coupon.sub_periods[2].weight);
    EXPECT_NEAR(growth(coupon, &m.proj, &m.store).value(), expected, 1e-14);
    // Reporting rate and amount; a zero accrual fraction reports rate 0.
    const auto ra = rate_and_amount(AnyCashflow(coupon), &m.proj, &m.store).value();
    EXPECT_NEAR(ra.first.value(), (expected - 1.0) / yf(dates.front(), dates.back()), 1e-14);
    EXPECT_NEAR(ra.second.value(), 1e6 * (expected - 1.0), 1e-8);
    ZeroIborCoupon instant = bare;
    instant.accrual_end = instant.accrual_start;
    EXPECT_EQ(rate_and_amount(AnyCashflow(instant), &m.proj, nullptr)->first.value(), 0.0);
    // Without a projection curve there is no growth.
    EXPECT_EQ(amount(coupon, nullptr, &m.store).value(), 0.0);

    // Started before R with its first reset missing: no closed form; the
    // first sub-period takes the fixing of R, over a period as long as its
    // projection's from R (without an index to say otherwise).
    const Date r = ymd(2025, 5, 1);
    const PiecewiseDiscountCurve late = smooth_curve(r, 0.03, 0.01);
    const double w0 = coupon.sub_periods[0].weight;
    auto fwd = [&](Date s, Date e) { return (late.discount(s).value() / late.discount(e).value() - 1.0) / yf(s, e); };
    const double seasoned = (1 + fwd(r, r.add_days(dates[1] - dates[0]).value()) * w0) *
                            (1 + fwd(dates[1], dates[2]) * coupon.sub_periods[1].weight) *
                            (1 + fwd(dates[2], dates[3]) * coupon.sub_periods[2].weight);
    EXPECT_NEAR(growth(coupon, &late, nullptr).value(), seasoned, 1e-14);
}

OvernightCompoundedCoupon overnight_coupon(Observations observations, FixingMethod method) {
    return OvernightCompoundedCoupon{.payment = ymd(2025, 6, 16), .accrual_start = ymd(2025, 3, 14),
                                     .accrual_end = ymd(2025, 6, 16), .notional = 1e6, .index = "ON",
                                     .day_count = kAct360, .gearing = 1.5, .spread = 0.001,
                                     .fixing_method = method, .observations = std::move(observations)};
}

ObservationGrid grid(FixingMethod method, Date start = ymd(2025, 3, 14), Date end = ymd(2025, 6, 16)) {
    return daily_observations(start, end, std::make_shared<calendars::WeekendsOnly>(), kAct360, method).value();
}

TEST(CashflowsOvernightRule, ObservationWindows) {
    const ObservationGrid plain = grid(fixing::Compound{});
    const ObservationGrid lookback = grid(fixing::RfrLookback{2});
    const ObservationGrid shifted = grid(fixing::RfrObservationShift{2});
    const ObservationGrid locked = grid(fixing::RfrLockout{2});
    ASSERT_EQ(plain.observations.size(), 66u);
    // Friday 14 March weighs three days; its lookback window is Wednesday to Thursday.
    EXPECT_DOUBLE_EQ(lookback.observations[0].weight, 3.0 / 360.0);
    EXPECT_EQ(lookback.observations[0].window_start, ymd(2025, 3, 12));
    EXPECT_EQ(lookback.observations[0].window_end, ymd(2025, 3, 13));
    // The shift moves accrual days and windows alike.
    EXPECT_EQ(shifted.observations.front().accrual_start, ymd(2025, 3, 12));
    EXPECT_EQ(shifted.observations.back().window_end, ymd(2025, 6, 12));
    // Lockout: the last observation reuses the window before it; days >= n freeze all.
    const std::size_t n = locked.observations.size();
    EXPECT_EQ(locked.observations[n - 1].window_start, locked.observations[n - 2].window_start);
    EXPECT_NE(locked.observations[n - 2].window_start, locked.observations[n - 3].window_start);
    EXPECT_EQ(locked.observations[n - 1].accrual_start, plain.observations[n - 1].accrual_start);
    for (const Observation& o : grid(fixing::RfrLockout{500}).observations) {
        EXPECT_EQ(o.window_start, plain.observations[0].window_start);
    }
    // A start on a weekend rolls to Monday; a weekend-only period observes nothing.
    EXPECT_EQ(grid(fixing::Compound{}, ymd(2025, 3, 15)).observations[0].accrual_start, ymd(2025, 3, 17));
    EXPECT_TRUE(grid(fixing::Compound{}, ymd(2025, 3, 15), ymd(2025, 3, 16)).observations.empty());
}

TEST(CashflowsOvernightRule, Rates) {
    Market m;
    // Three days of 1%, 2%, 3% stored before R: averaging gives 2%, geared and spread.
    const Date d0 = ymd(2025, 3, 3);
    ObservationGrid three;
    for (int k = 0; k < 3; ++k) {
        const Date a = d0.add_days(k).value(), b = d0.add_days(k + 1).value();
        three.observations.push_back({1.0 / 360.0, a, b, a, b});
        m.store.insert("ON", a, 0.01 * (k + 1), market::FixingProvenance::Published);
    }
    auto rate = [&](const OvernightCompoundedCoupon& c, const curves::YieldCurve* p) {
        return rate_with_carry(c, p, &m.store, std::nullopt).rate.value();
    };
    EXPECT_NEAR(rate(overnight_coupon(three, fixing::Average{}), &m.proj), 1.5 * 0.02 + 0.001, 1e-15);
    // Straight: the spread inside every daily factor, the direct daily product.
    OvernightCompoundedCoupon straight = overnight_coupon(three, fixing::Compound{});
    straight.spread_compounding = SpreadCompounding::Straight;
    double product = 1.0;
    for (int k = 0; k < 3; ++k) product *= 1.0 + (1.5 * 0.01 * (k + 1) + 0.001) / 360.0;
    EXPECT_NEAR(rate(straight, &m.proj), (product - 1.0) / (3.0 / 360.0), 1e-14);
    // Without a projection curve every daily rate is 0, fixings included.
    EXPECT_NEAR(rate(overnight_coupon(three, fixing::Compound{}), nullptr), 0.001, 1e-15);
    EXPECT_NEAR(rate(straight, nullptr), (std::pow(1.0 + 0.001 / 360.0, 3) - 1.0) / (3.0 / 360.0), 1e-14);
    EXPECT_EQ(rate(overnight_coupon(ObservationGrid{}, fixing::Compound{}), &m.proj), 0.001);

    // Forward periods: the closed form equals the daily product of projected rates.
    const ObservationGrid forward = grid(fixing::Compound{});
    double daily = 1.0, weights = 0.0;
    for (const Observation& o : forward.observations) {
        daily *= 1.0 + m.forward(o.window_start, o.window_end) * o.weight;
        weights += o.weight;
    }
    const RateWithCarry closed = rate_with_carry(overnight_coupon(forward, fixing::Compound{}), &m.proj, nullptr, std::nullopt);
    EXPECT_NEAR(closed.rate.value(), 1.5 * (daily - 1.0) / weights + 0.001, 1e-13);
    EXPECT_EQ(closed.carry->date, ymd(2025, 6, 16));
    // Averaging under a lookback against its closed form: Σ w r / Σ w of the looked-back windows.
    const ObservationGrid lookback = grid(fixing::RfrLookback{2});
    double weighted = 0.0;
    for (const Observation& o : lookback.observations) weighted += m.forward(o.window_start, o.window_end) * o.weight;
    EXPECT_NEAR(rate(overnight_coupon(lookback, fixing::Average{}), &m.proj), 1.5 * weighted / weights + 0.001, 1e-14);
    // The daily rule and the explicit grid observe the same days.
    DailyObservationRule rule{std::make_shared<calendars::WeekendsOnly>(), ymd(2025, 3, 14), ymd(2025, 6, 16),
                              ymd(2025, 3, 14), kAct360, weights};
    std::size_t k = 0;
    for_each_observation(Observations{rule}, [&](const Observation& o) {
        EXPECT_EQ(o.window_start, forward.observations[k].window_start);
        EXPECT_EQ(o.weight, forward.observations[k].weight);
        ++k;
    });
    EXPECT_EQ(k, forward.observations.size());
    EXPECT_NEAR(rate(overnight_coupon(rule, fixing::Compound{}), &m.proj), closed.rate.value(), 1e-15);
}

TEST(CashflowsOvernightRule, SeasonedPeriod) {
    // R inside the period: stored days compound, the rest is one ratio from R
    // (from the day after R once R's own fixing is stored); a past day without
    // a fixing grows at the forward over as many days from R.
    const Date ref = ymd(2025, 4, 16);
    const PiecewiseDiscountCurve proj = smooth_curve(ref, 0.04, 0.0);
    for (const bool today : {false, true}) {
        market::FixingStore store;
        const ObservationGrid days = grid(fixing::Compound{});
        double product = 1.0, weights = 0.0;
        std::optional<Date> first_future;
        for (const Observation& o : days.observations) {
            weights += o.weight;
            if (today && o.window_start == ref) {
                store.insert("ON", ref, 0.05, market::FixingProvenance::Published);
                product *= 1.0 + 0.05 * o.weight;
                continue;
            }
            if (o.window_start >= ref) {
                if (!first_future) first_future = o.window_start;
                continue;
            }
            if (o.window_start == ymd(2025, 4, 1)) {  // the missing day: one day's forward from R
                const Date to = ref.add_days(o.window_end - o.window_start).value();
                product *= proj.discount(ref).value() / proj.discount(to).value();
                continue;
            }
            store.insert("ON", o.window_start, 0.042, market::FixingProvenance::Published);
            product *= 1.0 + 0.042 * o.weight;
        }
        const double df_end = proj.discount(ymd(2025, 6, 16)).value();
        product *= proj.discount(*first_future).value() / df_end;
        for (const Observations& obs : {Observations{days},
                                        Observations{DailyObservationRule{std::make_shared<calendars::WeekendsOnly>(),
                                                                          ymd(2025, 3, 14), ymd(2025, 6, 16),
                                                                          ymd(2025, 3, 14), kAct360, weights}}}) {
            const RateWithCarry r = rate_with_carry(overnight_coupon(obs, fixing::Compound{}), &proj, &store, std::nullopt);
            EXPECT_NEAR(r.rate.value(), 1.5 * (product - 1.0) / weights + 0.001, 1e-14) << today;
            EXPECT_EQ(r.carry->date, ymd(2025, 6, 16));
        }
        // A coupon whose first day is R: projected whole, or R's fixing and the ratio from the next day.
        const Date next = ymd(2025, 4, 17);
        const double w = yf(ref, next), rest = yf(next, ymd(2025, 6, 16));
        const double growth = today ? (1.0 + 0.05 * w) * proj.discount(next).value() / df_end
                                    : proj.discount(ref).value() / df_end;
        const DailyObservationRule fresh{std::make_shared<calendars::WeekendsOnly>(), ref, ymd(2025, 6, 16), ref,
                                         kAct360, w + rest};
        EXPECT_NEAR(rate_with_carry(overnight_coupon(fresh, fixing::Compound{}), &proj, &store, std::nullopt).rate.value(),
                    1.5 * (growth - 1.0) / (w + rest) + 0.001, 1e-14) << today;
    }
}

// Levels of a straight line in time, read only on the first of a month.
class LinearCpi final : public curves::InflationCurve {
public:
    std::string debug() const override { return "LinearCpi"; }
    Date reference_date() const override { return ymd(2024, 1, 1); }
    ActiveReal index_level(Date d) const override {
        EXPECT_EQ(d.day(), 1u);
        return ActiveReal(100.0 + (d - reference_date()) / 100.0);
    }
    Date base_date() const override { return reference_date(); }
    std::unique_ptr<curves::InflationCurve> clone_box() const override { return std::make_unique<LinearCpi>(); }
};

TEST(CashflowsInflation, ObservationAndAmounts) {
    const auto curve = std::make_shared<const LinearCpi>();
    indices::PriceIndex cpi;
    cpi.name = "CPI";
    cpi.observation_lag_months = 3;
    market::FixingStore store;
    store.insert("CPI", ymd(2024, 2, 1), 105.0, market::FixingProvenance::Published);
    const Date obs = ymd(2024, 5, 17);
    EXPECT_EQ(inflation::observe_level(cpi, *curve, &store, obs).value(), 105.0);
    cpi.interpolation = indices::IndexInterpolation::Interpolated;
    // February from the fixing, March from the curve, weight 16/31 (May).
    const double march = curve->index_level(ymd(2024, 3, 1)).value();
    EXPECT_NEAR(inflation::observe_level(cpi, *curve, &store, obs).value(), 105.0 + (march - 105.0) * 16.0 / 31.0,
                1e-12);
    EXPECT_EQ(inflation::observe_level(cpi, *curve, &store, ymd(2024, 5, 1)).value(), 105.0);
    // Lag 2 from February reaches back to December.
    cpi.observation_lag_months = 2;
    cpi.interpolation = indices::IndexInterpolation::Month;
    EXPECT_EQ(inflation::observe_level(cpi, *curve, nullptr, ymd(2024, 2, 20)).value(),
              curve->index_level(ymd(2023, 12, 1)).value());

    // A CPI coupon at level 110 on base 100 pays 1.1 times its real rate.
    store.insert("CPI", ymd(2024, 10, 1), 110.0, market::FixingProvenance::Published);
    const CpiCoupon coupon{.payment = ymd(2024, 12, 2), .accrual_start = ymd(2023, 12, 1),
                           .accrual_end = ymd(2024, 12, 1), .notional = 1e6, .fixed_rate = 0.01,
                           .day_count = kAct360, .index = cpi, .base_level = 100.0, .curve = curve};
    EXPECT_NEAR(rate(coupon, &store).value(), 0.011, 1e-15);
    IndexedCashFlow flow{.payment = ymd(2024, 12, 2), .notional = 1e6, .index = cpi, .base_level = 100.0,
                         .observation_date = ymd(2024, 12, 1), .curve = curve};
    EXPECT_NEAR(amount(AnyCashflow(flow), nullptr, &store).value(), 1.1e6, 1e-6);
    flow.growth_only = true;
    EXPECT_NEAR(amount(AnyCashflow(flow), nullptr, &store).value(), 1e5, 1e-6);
    EXPECT_FALSE(rate_and_amount(AnyCashflow(flow), nullptr, &store));
    EXPECT_FALSE(nominal_and_year_fraction(AnyCashflow(flow)));
}

}  // namespace
}  // namespace zadezozad::cashflows
