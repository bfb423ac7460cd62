/*
 * Checks how cashflow legs are built, what input they refuse and what they are worth, mostly
 * against sums written out from curve discount factors. Schedules of notional, spread and gearing
 * are compiled to one entry per accrual period, and the legs turn those into coupons. Tests that
 * edit a leg's fields afterwards call its rebuild, recompile or resolve step before reading
 * results. Refused input comes back as an error value, which the tests compare by text or by kind.
 * The closing test puts six leg types through one template to hold them to a common interface.
 */
#include <gtest/gtest.h>

#include "cashflows/custom_leg.hpp"
#include "cashflows/fixed_rate_leg.hpp"
#include "cashflows/floating_rate_leg.hpp"
#include "cashflows/ibor_leg.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/overnight_leg.hpp"
#include "cashflows/zero_coupon_legs.hpp"
#include "leg_test_support.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::cashflows {
namespace {

using namespace testing;
using curves::PiecewiseDiscountCurve;

// Serves the shared-interface test at the end, while the other tests build their own reference
// dates.
const Date kRef = ymd(2025, 3, 12);
// Five boundaries make four periods, the number the schedule tests pass to the compile step.
const std::vector<Date> kFour{ymd(2025, 1, 15), ymd(2025, 4, 15), ymd(2025, 7, 15), ymd(2025, 10, 15),
                              ymd(2026, 1, 15)};
// Drops the last boundary, which starts no period. It is built from kFour, so it has to stay below
// it: variables in one source file are initialised in order of definition.
const std::vector<Date> kStarts(kFour.begin(), kFour.end() - 1);

// Expects the compile to fail, since it reads the error directly, and wraps it the way a leg
// reports it, with the field name in front.
std::string notional_error(const NotionalSchedule& schedule) {
    return LegError::schedule("notional", schedule.compile_to_periods(4, kStarts).error()).display();
}

TEST(CashflowsSchedules, CompileAndRefuse) {
    using Steps = notional::Steps;
    // Steps: the first step covers earlier periods, a step on a start applies from it,
    // one a day later from the next period, and equal dates let the later entry win.
    const auto compiled = NotionalSchedule{Steps{{{ymd(2025, 4, 15), 2.0},
                                                  {ymd(2025, 7, 16), 3.0},
                                                  {ymd(2025, 7, 16), 4.0}}}}
                              .compile_to_periods(4, kStarts)
                              .value();
    // The periods start on 15 January, April, July and October. January precedes the first step
    // and takes its 2.0, April hits that step exactly, and July comes one day before the 16 July
    // entries. October takes the later of those two, 4.0.
    const std::vector<double> expected{2.0, 2.0, 2.0, 4.0};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(compiled[i].value(), expected[i]);
    // A constant expands to one entry per period and, unlike dated steps, needs no start dates.
    EXPECT_EQ(GearingSchedule::constant(1.5).compile_to_periods(4).value().size(), 4u);

    const std::string frame = "{} schedule does not fit the leg: ";
    // Descending dates are refused, whereas the equal dates above were accepted.
    EXPECT_EQ(notional_error(NotionalSchedule{Steps{{{ymd(2025, 5, 1), 1.0}, {ymd(2025, 4, 1), 2.0}}}}),
              "notional schedule does not fit the leg: schedule step dates must be in ascending order");
    // An empty step list is reported as a length mismatch, 0 against 4, rather than by a message
    // of its own.
    EXPECT_EQ(notional_error(NotionalSchedule{Steps{}}),
              "notional schedule does not fit the leg: schedule length 0 does not match 4 periods");
    EXPECT_EQ(notional_error(NotionalSchedule::per_period({1.0, 2.0, 3.0})),
              "notional schedule does not fit the leg: schedule length 3 does not match 4 periods");
    EXPECT_EQ(LegError::schedule("gearing", GearingSchedule::per_period({1, 1, 1, 1, 1}).compile_to_periods(4).error())
                  .display(),
              "gearing schedule does not fit the leg: schedule length 5 does not match 4 periods");
    // The expected count comes first and the actual one second, in the constructor as well as in
    // the debug text.
    EXPECT_EQ(LegError::schedule("notional", ScheduleError::length_mismatch(4, 3)).debug(),
              "Schedule { field: \"notional\", source: LengthMismatch { expected: 4, actual: 3 } }");

    // Every leg refuses fewer than two dates, whatever its schedules hold.
    const std::vector<Date> one{ymd(2025, 1, 15)};
    // Taken from the error itself, so the checks below compare the kind of refusal and stay valid
    // if its wording changes.
    const std::string empty = LegError::empty_schedule().display();
    EXPECT_EQ(FixedRateLeg::create(one, DayCountFraction::Act360, 1, 0.01).error().display(), empty);
    EXPECT_EQ(FloatingRateLeg::create({}, DayCountFraction::Act360, 1).error().display(), empty);
    EXPECT_EQ(IborLeg::create(one, ibor("EUR-EURIBOR-3M"), DayCountFraction::Act360, 1).error().display(), empty);
    EXPECT_EQ(OvernightLeg::create(one, overnight("USD-SOFR"), fixing::Compound{}, DayCountFraction::Act360, 1)
                  .error()
                  .display(),
              empty);
    EXPECT_EQ(ZeroFixedLeg::create(one, 1, 0.01, DayCountFraction::Act360, time::AccrualCompounding::Simple,
                                   Direction::Receive)
                  .error()
                  .display(),
              empty);
    EXPECT_EQ(ZeroIborLeg::create(one, 1, DayCountFraction::Act360, Direction::Receive).error().display(), empty);
}

TEST(CashflowsSchedules, ScaledRecordsItsBase) {
    const NotionalSchedule plain{notional::Scaled{{1.0, 0.5, 0.25, 0.125}, 8.0}};
    const auto passive = plain.compile_to_periods(4, kStarts).value();
    // With a plain base the products are ordinary numbers and take up no tape slot.
    for (const ActiveReal& n : passive) EXPECT_FALSE(n.has_slot());
    with_recording_tape([&](Tape& tape) {
        const ActiveReal base = ActiveReal::input(8.0);
        const NotionalSchedule recorded{notional::Scaled{{1.0, 0.5, 0.25, 0.125}, base}};
        // Compiled while the tape records, so that each factor times base becomes a recorded
        // product that can be swept.
        auto periods = recorded.compile_to_periods(4, kStarts).value();
        seed_and_sweep(tape, periods[2]);
        EXPECT_EQ(periods[2].value(), 2.0);
        // Period 2 holds 0.25 * 8.0 = 2.0, so its derivative with respect to the base is the
        // factor, 0.25.
        EXPECT_EQ(tape.adjoint(base.slot()), 0.25);
    }).value();
}

// Bad input must be turned away as an error value at the call that receives it, before it can
// spread into amounts or dates.
TEST(CashflowsLegs, InputsRefusedWhereTheyEnter) {
    const double nan = std::nan("");
    const std::string text = FixedRateLeg::create(kFour, DayCountFraction::Act360, 1e6, nan).error().display();
    EXPECT_EQ(text, "fixed_rate must be a finite number, got nan");
    EXPECT_EQ(FloatingRateLeg::create(kFour, DayCountFraction::Act360, INFINITY).error().display(),
              "notional must be a finite number, got inf");
    // At a rate of -1.0 the compounding base 1 + rate is zero, so this combination is refused.
    // Simple interest stays a finite linear amount, which is why the same rate is accepted below.
    EXPECT_EQ(ZeroFixedLeg::create(kFour, 1e6, -1.0, DayCountFraction::Act360, time::AccrualCompounding::Compounded,
                                   Direction::Pay)
                  .error()
                  .kind,
              LegError::Kind::Invalid);
    EXPECT_TRUE(ZeroFixedLeg::create(kFour, 1e6, -1.0, DayCountFraction::Act360, time::AccrualCompounding::Simple,
                                     Direction::Pay));
    // Straight compounding with averaging is an error value, not a failure of the process.
    auto leg = OvernightLeg::create(kFour, overnight("USD-SOFR"), fixing::Average{}, DayCountFraction::Act360, 1e6).value();
    // The call consumes the leg, so the leg is not used again after it.
    EXPECT_EQ(std::move(leg).with_spread_compound(SpreadCompounding::Straight).error().display(),
              "Straight spread-compounding is illegal with an averaging fixing method");
    // Lags are bounded before any date is stepped.
    auto fixed = FixedRateLeg::create(kFour, DayCountFraction::Act360, 1e6, 0.01).value();
    // Setting the field checks nothing. The lag is judged when the leg is recompiled, which is the
    // call expected to fail.
    fixed.payment_lag = DateLag{calendars::lookup::center("EUTA"), 2'000'000'000, time::BusinessDayConvention::Following,
                                LagUnit::BusinessDays};
    EXPECT_EQ(fixed.recompile().error().kind, LegError::Kind::Invalid);
    // Here the lag is part of the fixing method, so creation itself refuses it.
    EXPECT_EQ(OvernightLeg::create(kFour, overnight("USD-SOFR"), fixing::RfrLookback{60000}, DayCountFraction::Act360, 1e6)
                  .error()
                  .kind,
              LegError::Kind::Invalid);
    // A notional override of the wrong length is refused.
    const auto floating = FloatingRateLeg::create(kFour, DayCountFraction::Act360, 1e6).value();
    const PiecewiseDiscountCurve curve = smooth_curve(ymd(2025, 1, 1), 0.03, 0.0);
    // Three entries against four periods.
    EXPECT_EQ(floating.npv_with_notional_override(curve, nullptr, std::vector<ActiveReal>(3, 1.0)).error().display(),
              "notional override must be one entry per accrual period");
}

TEST(CashflowsLegs, FixedRateLeg) {
    // The reference date equals the end of the first period, so that coupon pays exactly on it.
    const PiecewiseDiscountCurve curve = smooth_curve(ymd(2025, 4, 15), 0.03, 0.0);
    auto leg = FixedRateLeg::create(kFour, DayCountFraction::Act360, 1e6, 0.04).value();
    // The period paid on the reference date: no value, no discount factor, but in bpv with DF 1.
    const auto rows = leg.cashflow_details(&curve);
    // The first row is paid and shows no discount factor, while the second is still to come and
    // has a present value.
    EXPECT_FALSE(rows[0].discount_factor);
    EXPECT_TRUE(rows[1].pv);
    double npv = 0.0, annuity = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double df = curve.discount(kFour[i + 1]).value();
        // The first period is left out of the value but stays in the annuity, where its discount
        // factor is 1.
        if (i > 0) npv += 1e6 * 0.04 * leg.taus()[i] * df;
        annuity += 1e6 * leg.taus()[i] * df;
    }
    EXPECT_NEAR(leg.npv(curve).value(), npv, 1e-8);
    // One basis point is 1/10,000, hence the division of the annuity.
    EXPECT_NEAR(leg.bpv(curve).value(), annuity / 1e4, 1e-10);
    EXPECT_EQ(leg.cashflows().size(), 4u);
    EXPECT_EQ(leg.items().size(), 4u);
    // Re-notionalled period by period; one entry too many is refused.
    auto scaled = FixedRateLeg(leg).with_notionals({1e6, 2e6, 3e6, 4e6}).value();
    // The fourth notional goes from 1e6 to 4e6 at the same rate and year fraction, so the amount
    // grows fourfold.
    EXPECT_NEAR(scaled.cashflows()[3].amount.value(), 4.0 * leg.cashflows()[3].amount.value(), 1e-9);
    EXPECT_EQ(std::move(leg).with_notionals(std::vector<ActiveReal>(5, 1.0)).error().display(),
              "notional schedule does not fit the leg: schedule length 5 does not match 4 periods");
    // ACT/ACT.ICMA with a period context: a short first period against a regular one,
    // regular periods a quarter each.
    const std::vector<Date> stub{ymd(2025, 2, 14), ymd(2025, 4, 15), ymd(2025, 7, 15), ymd(2025, 10, 15)};
    auto icma = FixedRateLeg::create(stub, DayCountFraction::ActActIcma, 1e6, 0.04).value();
    // The year fractions were computed at creation without this context, so they have to be
    // recompiled once it is set.
    icma.period_context = FixedPeriodContext{time::Frequency::Quarterly, stub.back()};
    icma.recompile_taus();
    // 14 February to 15 April is 60 days, while the regular quarter from 15 January has 90. The
    // stub therefore counts 60/90 of a quarter, about 0.1667.
    EXPECT_NEAR(icma.taus()[0], 60.0 / 90.0 / 4.0, 1e-15);
    EXPECT_NEAR(icma.taus()[1], 0.25, 1e-15);
    EXPECT_NEAR(icma.taus()[2], 0.25, 1e-15);
    // Two business days of payment lag skip a holiday (TARGET closes 1 May).
    auto lagged = FixedRateLeg::create({ymd(2025, 1, 30), ymd(2025, 4, 30)}, DayCountFraction::Act360, 1, 0.01).value();
    lagged.payment_lag = DateLag{calendars::lookup::center("EUTA"), 2, time::BusinessDayConvention::Following,
                                 LagUnit::BusinessDays};
    ASSERT_TRUE(lagged.resolve_pay_dates());
    // From Wednesday 30 April, 1 May is closed, Friday 2 May is the first business day, and Monday
    // 5 May is the second.
    EXPECT_EQ(lagged.pay_dates()[0], ymd(2025, 5, 5));
}

TEST(CashflowsLegs, FloatingRateLeg) {
    const Date ref = ymd(2025, 4, 15);
    const PiecewiseDiscountCurve curve = smooth_curve(ref, 0.03, 0.0);
    auto leg = FloatingRateLeg::create(kFour, DayCountFraction::Act360, 1e6).value();
    leg.spread = SpreadSchedule::constant(0.001);
    leg.gearing = GearingSchedule::constant(2.0);
    // Spread and gearing are set as fields, so the leg is recompiled before it is valued.
    ASSERT_TRUE(leg.recompile());
    // A period under way projects from R; the spread accrues over the whole period.
    const auto flows = leg.cashflows_frn(curve, {}, 2.0, 0.001, curve.reference_date());
    ASSERT_EQ(flows.size(), 3u);  // the first period pays on R
    double npv = 0.0;
    for (std::size_t i = 1; i < 4; ++i) {
        // Gearing multiplies the projected growth P(start)/P(end) - 1, while the spread is added
        // afterwards and is not geared. Flow i - 1 belongs to period i because the paid first
        // period yields no flow.
        const double amount = 1e6 * (2.0 * (curve.discount(kFour[i]).value() / curve.discount(kFour[i + 1]).value() - 1) +
                                     0.001 * leg.taus()[i]);
        EXPECT_NEAR(flows[i - 1].amount.value(), amount, 1e-8);
        npv += amount * curve.discount(kFour[i + 1]).value();
    }
    EXPECT_NEAR(leg.npv(curve, nullptr).value(), npv, 1e-8);
    // The period paid on R is in the annuity with DF 1; a realised fixing replaces the projection.
    double annuity = 0.0;
    // The annuity is notional times year fraction times discount factor. Neither the gearing of
    // 2.0 nor the spread enters it.
    for (std::size_t i = 0; i < 4; ++i) annuity += 1e6 * leg.taus()[i] * curve.discount(kFour[i + 1]).value();
    EXPECT_NEAR(leg.annuity(curve).value(), annuity, 1e-8);
    EXPECT_EQ(curve.discount(kFour[1]).value(), 1.0);
    // Entries go by period, so the second one fixes the period from April to July and the empty
    // first one stands for the paid period. The list may be shorter than the leg.
    const std::vector<std::optional<ActiveReal>> realized{std::nullopt, ActiveReal(0.05)};
    // That period has 91 days, so the amount is 91/360 * (0.05 * 2.0 + 0.001) * 1e6, about
    // 25,530.56. It is the first flow returned, as the period before it is paid.
    EXPECT_NEAR(leg.cashflows_frn(curve, realized, 2.0, 0.001, curve.reference_date())[0].amount.value(),
                leg.taus()[1] * (0.05 * 2.0 + 0.001) * 1e6, 1e-8);
    // Resets in arrears, two business days before the accrual end.
    const auto resolved = leg.resolve({std::make_shared<calendars::WeekendsOnly>(), -2, ResetBasis::AccrualEnd}).value();
    // The first accrual ends on Tuesday 15 April, so two weekdays back is Friday 11 April.
    EXPECT_EQ(resolved.first[0].fixing_date, ymd(2025, 4, 11));
    EXPECT_EQ(resolved.second, 1e6);
    // The shift is done in 64 bits because 1 << 60 would overflow an int. An offset of that size
    // must come back as an error, not be stepped day by day.
    EXPECT_EQ(leg.resolve({std::make_shared<calendars::WeekendsOnly>(), std::int64_t{1} << 60, ResetBasis::AccrualStart})
                  .error()
                  .kind,
              LegError::Kind::Invalid);
}

TEST(CashflowsLegs, IndexLegs) {
    const Date start = ymd(2025, 3, 14);
    const std::vector<Date> schedule{start, ymd(2025, 6, 16), ymd(2025, 9, 15), ymd(2025, 12, 15)};
    // Coupons carry the index's fixing key, so EURIBOR tenors never share a series.
    const auto three = IborLeg::create(schedule, ibor("EUR-EURIBOR-3M"), DayCountFraction::Act360, 1e6).value();
    const auto six = IborLeg::create(schedule, ibor("EUR-EURIBOR-6M"), DayCountFraction::Act360, 1e6).value();
    const auto& c3 = std::get<IborCoupon>(three.items()[0]);
    EXPECT_NE(c3.index, std::get<IborCoupon>(six.items()[0]).index);
    // Two TARGET business days before the start on Friday 14 March.
    EXPECT_EQ(c3.fixing_date, ymd(2025, 3, 12));
    // Three months from 14 March lands on Saturday 14 June, which rolls to Monday the 16th.
    EXPECT_EQ(c3.fixing_period->end, ymd(2025, 6, 16));
    EXPECT_EQ(three.fixing_dates().size(), 3u);
    EXPECT_EQ(c3.currency, Currency::of("EUR"));

    // Daily rules where the windows are the accrual days, grids otherwise.
    auto observations = [&](FixingMethod m, DayCountFraction dc, SpreadCompounding sc) {
        auto leg = OvernightLeg::create(schedule, overnight("USD-SOFR"), m, dc, 1e6).value();
        leg.spread_compounding = sc;
        EXPECT_TRUE(leg.rebuild());
        return std::get<OvernightCompoundedCoupon>(leg.items()[0]).observations;
    };
    const auto spread_exclusive = SpreadCompounding::SpreadExclusive;
    EXPECT_TRUE(std::holds_alternative<DailyObservationRule>(observations(fixing::Compound{}, DayCountFraction::Act360, spread_exclusive)));
    EXPECT_TRUE(std::holds_alternative<DailyObservationRule>(observations(fixing::RfrLookback{0}, DayCountFraction::Act360, spread_exclusive)));
    // A lookback of zero reads the accrual days themselves and keeps the compact rule. With five
    // days the rates come from other days than the ones they accrue over, so a grid is needed.
    EXPECT_TRUE(std::holds_alternative<ObservationGrid>(observations(fixing::RfrLookback{5}, DayCountFraction::Act360, spread_exclusive)));
    // This case and the next two change one input of the first case at a time: the day count, the
    // spread compounding, then the method.
    EXPECT_TRUE(std::holds_alternative<ObservationGrid>(observations(fixing::Compound{}, DayCountFraction::Thirty360, spread_exclusive)));
    EXPECT_TRUE(std::holds_alternative<ObservationGrid>(observations(fixing::Compound{}, DayCountFraction::Act360, SpreadCompounding::Straight)));
    EXPECT_TRUE(std::holds_alternative<ObservationGrid>(observations(fixing::Average{}, DayCountFraction::Act360, spread_exclusive)));
    const auto shifted = std::get<DailyObservationRule>(
        observations(fixing::RfrObservationShift{2}, DayCountFraction::Act360, spread_exclusive));
    // The shift moves both ends by two business days: 14 March to 12 March, and Monday 16 June to
    // Thursday 12 June.
    EXPECT_EQ(shifted.window_start, ymd(2025, 3, 12));
    EXPECT_EQ(shifted.window_end, ymd(2025, 6, 12));

    // Elapsed observations: the first coupon's and the third's through the date, lockout repeats once.
    auto locked = OvernightLeg::create(schedule, overnight("USD-SOFR"), fixing::RfrLockout{2}, DayCountFraction::Act360, 1e6).value();
    const auto elapsed = locked.elapsed_observation_dates(ymd(2025, 10, 1));
    EXPECT_TRUE(std::is_sorted(elapsed.begin(), elapsed.end()));
    // Finding no equal neighbours in a sorted list means that no date occurs twice, although a
    // lockout reads one day's rate for several days.
    EXPECT_EQ(std::adjacent_find(elapsed.begin(), elapsed.end()), elapsed.end());
    EXPECT_EQ(elapsed.front(), start);
    EXPECT_EQ(elapsed.back(), ymd(2025, 9, 30));  // SOFR publishes 1 October's rate on the 2nd
    // The walk stops after the valuation date: the days whose rate SOFR has
    // published by then, as filtering every observation of the leg.
    for (const FixingMethod& method : {FixingMethod(fixing::RfrLockout{2}), FixingMethod(fixing::RfrLookback{5}),
                                       FixingMethod(fixing::RfrObservationShift{2}), FixingMethod(fixing::Compound{})}) {
        auto leg = OvernightLeg::create(schedule, overnight("USD-SOFR"), method, DayCountFraction::Act360, 1e6).value();
        // The dates cover the leg's start, the end of its first period, a day in its third period,
        // and a date past its end, when every observation counts.
        for (Date as_of : {start, ymd(2025, 6, 13), ymd(2025, 10, 1), ymd(2030, 1, 1)}) {
            std::vector<Date> every;
            for (const AnyCashflow& item : leg.items()) {
                for_each_observation(std::get<OvernightCompoundedCoupon>(item).observations, [&](const Observation& o) {
                    const Date unpublished =
                        indices::first_unpublished_day(*leg.index.fixing_calendar, leg.index.publication_lag, as_of);
                    if (o.window_start < unpublished) every.push_back(o.window_start);
                });
            }
            // unique removes neighbouring duplicates, which suffices because the walk runs forward
            // and lockout repeats follow one another.
            every.erase(std::unique(every.begin(), every.end()), every.end());
            EXPECT_EQ(leg.elapsed_observation_dates(as_of), every) << as_of.to_string();
        }
    }

    // A leg plus its par spread values at the target; a leg already there has spread 0.
    const PiecewiseDiscountCurve disc = smooth_curve(ymd(2025, 3, 12), 0.03, 0.0);
    const PiecewiseDiscountCurve proj = smooth_curve(ymd(2025, 3, 12), 0.032, 0.0);
    auto sofr = OvernightLeg::create(schedule, overnight("USD-SOFR"), fixing::Compound{}, DayCountFraction::Act360, 1e6).value();
    const ActiveReal target = 12'345.0;
    // Solves for the spread that brings the leg's value to the target. The result is an addition
    // to the spread already in place, which is why it comes back as zero once that spread has been
    // installed.
    const double spread = sofr.par_spread(target, disc, &proj, nullptr).value().value();
    sofr.terms.spread = SpreadSchedule::constant(spread);
    ASSERT_TRUE(sofr.rebuild());
    EXPECT_NEAR(sofr.npv(disc, &proj, nullptr).value(), 12'345.0, 1e-8);
    EXPECT_NEAR(sofr.par_spread(target, disc, &proj, nullptr).value().value(), 0.0, 1e-16);
    // With every coupon paid there is no spread to solve for.
    EXPECT_EQ(sofr.par_spread(target, smooth_curve(ymd(2026, 1, 1), 0.03, 0.0), nullptr, nullptr).error().kind,
              LegError::Kind::Invalid);
    // The basis-point value is signed by the side and discounts at the accrual end.
    double annuity = 0.0;
    for (std::size_t i = 0; i + 1 < schedule.size(); ++i) {
        annuity += 1e6 * DayCountFraction(DayCountFraction::Act360).year_fraction(schedule[i], schedule[i + 1]) *
                   disc.discount(schedule[i + 1]).value();
    }
    EXPECT_NEAR(three.bpv(disc).value(), annuity / 1e4, 1e-10);
    auto paid = IborLeg::create(schedule, ibor("EUR-EURIBOR-3M"), DayCountFraction::Act360, 1e6).value();
    paid.terms.direction = Direction::Pay;
    ASSERT_TRUE(paid.rebuild());
    // Exact equality: the side may change the sign of the result and nothing else.
    EXPECT_EQ(paid.bpv(disc).value(), -three.bpv(disc).value());
}

TEST(CashflowsLegs, ZeroLegs) {
    const std::vector<Date> schedule{ymd(2025, 3, 14), ymd(2026, 3, 16), ymd(2027, 3, 15)};
    const PiecewiseDiscountCurve curve = smooth_curve(ymd(2025, 3, 12), 0.03, 0.0);
    // This leg and the next differ in rate, compounding and side, so equal sizes of their
    // basis-point values show that the first two do not enter.
    const auto receive = ZeroFixedLeg::create(schedule, 1e6, 0.04, DayCountFraction::Act365Fixed,
                                              time::AccrualCompounding::Simple, Direction::Receive)
                             .value();
    const auto pay = ZeroFixedLeg::create(schedule, 1e6, 0.09, DayCountFraction::Act365Fixed,
                                          time::AccrualCompounding::Continuous, Direction::Pay)
                         .value();
    // A single accrual from the first date to the last, 731 days or about 2.0027 years. The middle
    // date splits nothing here.
    const double tau = DayCountFraction(DayCountFraction::Act365Fixed).year_fraction(schedule.front(), schedule.back());
    // The bpv depends on neither rate nor compounding, and is signed.
    EXPECT_NEAR(receive.bpv(curve).value(), tau * 1e6 * curve.discount(schedule.back()).value() / 1e4, 1e-10);
    EXPECT_EQ(pay.bpv(curve).value(), -receive.bpv(curve).value());
    // Paid on the reference date: worth nothing.
    EXPECT_EQ(receive.npv(smooth_curve(schedule.back(), 0.03, 0.0)).value(), 0.0);
    // Two business days of lag on TARGET.
    const auto lagged = ZeroIborLeg::create(schedule, 1e6, DayCountFraction::Act360, Direction::Receive, std::nullopt,
                                            DateLag{calendars::lookup::center("EUTA"), 2,
                                                    time::BusinessDayConvention::Following, LagUnit::BusinessDays})
                            .value();
    // 15 March 2027 is a Monday, so two business days later is Wednesday the 17th.
    EXPECT_EQ(lagged.pay_date(), ymd(2027, 3, 17));
    // Without an index: no key, no sub-periods, the closed form.
    const ZeroIborCoupon bare = lagged.coupon();
    EXPECT_FALSE(bare.index);
    EXPECT_TRUE(bare.sub_periods.empty());
    // Growth over the whole span comes from the two outer discount factors, P(start)/P(end) - 1,
    // with no fixings and no day count involved.
    EXPECT_NEAR(lagged.cashflows_with_fixings(&curve, nullptr)[0].amount.value(),
                1e6 * (curve.discount(schedule.front()).value() / curve.discount(schedule.back()).value() - 1.0), 1e-8);
}

TEST(CashflowsLegs, CustomAndMultiLegs) {
    const PiecewiseDiscountCurve curve = smooth_curve(ymd(2025, 3, 12), 0.03, 0.0);
    auto flow = [](Date d, double a) { return AnyCashflow(SimpleCashFlow{.payment = d, .amount = a}); };
    const CustomLeg usd({flow(ymd(2026, 1, 1), 1.0), flow(ymd(2025, 6, 1), 2.0), flow(ymd(2026, 1, 1), 3.0)},
                        Ccy::single("USD"), Direction::Receive);
    // Sorted by payment date, stable among equal dates.
    EXPECT_EQ(std::get<SimpleCashFlow>(usd.items()[0]).amount.value(), 2.0);
    // The amounts serve as labels. Given as 1, 2, 3 with the June flow in the middle, they must
    // come out as 2, 1, 3, so the two January flows keep their input order.
    EXPECT_EQ(std::get<SimpleCashFlow>(usd.items()[1]).amount.value(), 1.0);
    EXPECT_EQ(std::get<SimpleCashFlow>(usd.items()[2]).amount.value(), 3.0);
    const CustomLeg eur({flow(ymd(2025, 6, 1), 2.0)}, Ccy::single("EUR"), Direction::Pay);
    // Mixed currencies give the code MULTI. One shared currency keeps its own code, and a leg
    // without parts also reports MULTI.
    EXPECT_EQ(MultiLeg({usd, eur}).currency().code(), "MULTI");
    EXPECT_EQ(MultiLeg({usd, usd}).currency().code(), "USD");
    EXPECT_EQ(MultiLeg({}).currency().code(), "MULTI");
    // The byte 0xFF is not valid UTF-8, so it is replaced by the Unicode replacement character,
    // which takes three bytes. The letters around it are kept.
    EXPECT_EQ(Ccy::single("U\xFFS").code(), "U\xEF\xBF\xBDS");
    // Sides apply per leg; amounts are summed as they stand.
    ForwardCurves none;
    // The euro leg is on the pay side, so its 2.0 is subtracted after discounting. No exchange
    // rate is applied.
    EXPECT_NEAR(MultiLeg({usd, eur}).npv_multi(curve, none, nullptr).value(),
                usd.npv(curve, nullptr, nullptr).value() - 2.0 * curve.discount(ymd(2025, 6, 1)).value(), 1e-15);
    // Forward curves are matched by the coupon's key exactly, never by a name.
    const PiecewiseDiscountCurve other = smooth_curve(ymd(2025, 3, 12), 0.05, 0.0);
    const auto leg = IborLeg::create({ymd(2025, 3, 14), ymd(2025, 6, 16)}, ibor("EUR-EURIBOR-3M"),
                                     DayCountFraction::Act360, 1e6)
                         .value();
    const CustomLeg floating(leg.items(), Ccy::single("EUR"), Direction::Receive);
    // Values the same floating flow with the 5% curve filed under the given key and the 3%
    // discount curve as fallback, so the result tells which of the two was used.
    auto with_key = [&](const char* key) {
        ForwardCurves forwards;
        forwards.curves.emplace(key, std::make_shared<PiecewiseDiscountCurve>(other));
        forwards.fallback = &curve;
        return floating.npv_multi(curve, forwards, nullptr).value();
    };
    // The family name does not match, so the fallback projects. That equals valuing with no
    // forward curve, where the discount curve takes the role.
    EXPECT_EQ(with_key("EURIBOR"), floating.npv(curve, nullptr, nullptr).value());
    EXPECT_EQ(with_key(leg.index.fixing_key.c_str()), floating.npv(curve, &other, nullptr).value());
}

}  // namespace
}  // namespace zadezozad::cashflows

namespace zadezozad::cashflows {
namespace {

// Pricing code written once over any leg: value and basis-point value.
template <class Leg>
std::pair<double, double> value_and_bpv(const Leg& leg, const curves::YieldCurve& disc) {
    // Compiles only for legs that offer npv with three arguments and bpv with one, so a leg type
    // that departs from this shape breaks the build. The null arguments mean no projection curve
    // and no fixings.
    return {leg.npv(disc, nullptr, nullptr).value(), leg.bpv(disc).value()};
}

TEST(CashflowsLegs, EveryLegSharesTheInterface) {
    using namespace testing;
    const PiecewiseDiscountCurve curve = smooth_curve(kRef, 0.03, 0.0);
    // Two periods spanning 367 days in total, slightly over one year on ACT/360.
    const std::vector<Date> schedule{ymd(2025, 3, 14), ymd(2025, 9, 15), ymd(2026, 3, 16)};
    const auto act360 = DayCountFraction::Act360;
    std::vector<std::pair<double, double>> figures{
        value_and_bpv(FixedRateLeg::create(schedule, act360, 1e6, 0.03).value(), curve),
        value_and_bpv(FloatingRateLeg::create(schedule, act360, 1e6).value(), curve),
        value_and_bpv(IborLeg::create(schedule, ibor("EUR-EURIBOR-6M"), act360, 1e6).value(), curve),
        value_and_bpv(OvernightLeg::create(schedule, overnight("EUR-ESTR"), fixing::Compound{}, act360, 1e6).value(), curve),
        value_and_bpv(ZeroFixedLeg::create(schedule, 1e6, 0.03, act360, time::AccrualCompounding::Compounded, Direction::Receive).value(), curve),
        value_and_bpv(ZeroIborLeg::create(schedule, 1e6, act360, Direction::Receive, ibor("EUR-EURIBOR-6M")).value(), curve)};
    // Every leg pays about 3% a year on a million for a year, a bpv of about 100.
    for (const auto& [value, bpv] : figures) {
        // The tolerance has to cover simple, compounded and curve-projected rates near 3%, as well
        // as discounting. Undiscounted, 1e6 * 0.03 * 367/360 is about 30,583.
        EXPECT_NEAR(value, 30'000.0, 2'000.0);
        // Undiscounted, 1e6 * 367/360 / 10,000 is about 101.9, and discounting brings it down by a
        // few units.
        EXPECT_NEAR(bpv, 100.0, 5.0);
    }
}

}  // namespace
}  // namespace zadezozad::cashflows
