/*
 * Prices cashflow legs by more than one route and requires the results to agree. Plain values are
 * compared with values recorded on a tape, swept adjoints with bumped revaluations, and leg sums
 * with sums built by hand from discount factors. Several tests start from one fixture that holds a
 * discount curve, a projection curve, stored fixings and an Ibor leg already under way at the
 * reference date. Recording follows a fixed order: register the inputs, value the leg, sweep, then
 * read the adjoints while the tape still exists. The remaining tests cover paid flows, absent
 * fixings, overflow, and nested or concurrent valuations.
 */
#include "cashflows/leg_valuation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/custom_leg.hpp"
#include "cashflows/finite_leg_value.hpp"
#include "cashflows/fixed_rate_leg.hpp"
#include "cashflows/floating_rate_leg.hpp"
#include "cashflows/ibor_leg.hpp"
#include "cashflows/overnight_leg.hpp"
#include "cashflows/scratch_lists.hpp"
#include "cashflows/zero_coupon_legs.hpp"
#include "market/recording_fixing_source.hpp"
#include "leg_test_support.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::cashflows {
namespace {

using namespace testing;
using curves::PiecewiseDiscountCurve;
using curves::YieldCurve;

// The seasoned fixture stores fixings strictly before this date, and a leg counts coupons paid
// strictly after it.
const Date kRef = ymd(2025, 3, 12);

// Returns period boundaries, so there is one date more than there are periods: two years give 8
// periods and 9 dates. The centre must be a code the lookup knows, since its result is
// dereferenced directly.
std::vector<Date> quarterly(Date start, int years, const char* centre) {
    time::ScheduleRules rules;
    rules.tenor = time::Period(3, time::PeriodEnum::Month);
    return time::Schedule::generate(start, start.add_months(12 * years).value(), *calendars::lookup::center(centre),
                                    rules)
        .value()
        .dates();
}

// A seasoned EURIBOR 3M leg: fixings stored for every reset before the
// reference date, notional stepping down.
struct SeasonedIbor {
    PiecewiseDiscountCurve disc = smooth_curve(kRef, 0.022, 0.008);
    PiecewiseDiscountCurve proj = smooth_curve(kRef, 0.026, 0.009);
    market::FixingStore store;
    // Runs from June 2024 to June 2030, so at kRef some coupons are paid, one is accruing and the
    // rest lie ahead.
    IborLeg leg = IborLeg::create(quarterly(ymd(2024, 6, 14), 6, "EUTA"), ibor("EUR-EURIBOR-3M"),
                                  DayCountFraction::Act360, 1e6)
                      .value();

    // The terms are edited first and rebuilt afterwards, so the coupons are made from the final
    // direction, spread and notional.
    SeasonedIbor(bool steps, Direction direction) {
        leg.terms.direction = direction;
        leg.terms.spread = SpreadSchedule::constant(0.0012);
        if (steps) {
            // The first step predates the leg, so 1e6 holds for periods starting before 1 January
            // 2027 and 6e5 from the next period start on.
            leg.terms.notional = NotionalSchedule{notional::Steps{{{ymd(2024, 1, 1), 1e6}, {ymd(2027, 1, 1), 6e5}}}};
        }
        EXPECT_TRUE(leg.rebuild());
        for (Date d : leg.fixing_dates()) {
            // The rate varies with the date, so reading the wrong reset would change the value: a
            // fixing 90 days before kRef is 0.031 - 0.0003 = 0.0307. The comparison is strict, and
            // that matters here: the period starting 14 March 2025 resets on kRef itself, gets no
            // stored fixing and has to be projected.
            if (d < kRef) store.insert(leg.index.fixing_key, d, 0.031 + 1e-4 * (d - kRef) / 30.0,
                                       market::FixingProvenance::Published);
        }
    }
};

// Runs both notional forms on both sides, four cases in total, through the direct unarmed walk,
// the recorded path and the leg's own npv.
TEST(CashflowsLegPaths, PlainAndRecordedAgree) {
    for (bool steps : {false, true}) {
        for (Direction direction : {Direction::Receive, Direction::Pay}) {
            SeasonedIbor s(steps, direction);
            // The walk takes the side as a separate sign factor, because the items themselves
            // carry unsigned amounts.
            const double plain = legs::unarmed_leg_npv(s.leg.items(), s.leg.terms.notional, s.disc, &s.proj,
                                                       &s.store, sign(direction))
                                     .value();
            const double recorded = with_recording_tape([&](Tape&) {
                                        // Registering pillars changes the curve object, so a copy
                                        // is armed and the fixture's curve stays passive for the
                                        // plain valuation below.
                                        PiecewiseDiscountCurve disc = s.disc;
                                        disc.register_pillars_in_place();
                                        return s.leg.npv(disc, &s.proj, &s.store).value();
                                    }).value();
            // Recording may sum in another order, so a relative rounding error is allowed here. On
            // a value of 1e5 it amounts to 1e-9.
            EXPECT_NEAR(recorded, plain, 1e-14 * std::fabs(plain)) << steps;
            // A tolerance of zero: with nothing recorded, the leg's npv must equal the unarmed
            // walk to the last bit.
            EXPECT_NEAR(s.leg.npv(s.disc, &s.proj, &s.store).value(), plain, 0.0);
        }
    }
    // Receive and pay legs of the same coupons are opposite.
    SeasonedIbor receive(false, Direction::Receive), pay(false, Direction::Pay);
    // Exact equality is possible because negating a double loses nothing. The side may flip signs
    // but must not alter the rounding of the sum.
    EXPECT_EQ(receive.leg.npv(receive.disc, &receive.proj, &receive.store).value(),
              -pay.leg.npv(pay.disc, &pay.proj, &pay.store).value());
}

// Compares swept pillar sensitivities with those from bumped curves. A dependency that is left off
// the tape shows up as a difference between the two.
TEST(CashflowsLegPaths, AdjointsMatchBumpedCurves) {
    SeasonedIbor ibor_leg(true, Direction::Pay);
    SeasonedIbor flat_leg(false, Direction::Receive);
    // Discount and projection pillars of the seasoned Ibor legs, both notional forms.
    for (const SeasonedIbor* s : {&ibor_leg, &flat_leg}) {
        // Each lambda frees one curve and holds the other at its fixture value, so discount and
        // projection sensitivities are tested apart.
        auto on_disc = [&](const YieldCurve& c) { return s->leg.npv(c, &s->proj, &s->store); };
        auto on_proj = [&](const YieldCurve& c) { return s->leg.npv(s->disc, &c, &s->store); };
        expect_matching(pillar_adjoints(s->disc, on_disc), pillar_bumps(s->disc, on_disc));
        expect_matching(pillar_adjoints(s->proj, on_proj), pillar_bumps(s->proj, on_proj));
    }
    // A fixed leg, a floating leg and their basis-point values on one curve.
    const auto fixed = FixedRateLeg::create(quarterly(ymd(2025, 3, 14), 10, "EUTA"), DayCountFraction::Act365Fixed,
                                            1e6, 0.031)
                           .value();
    // Starts in December 2024, before kRef, so its first period is under way when the leg is
    // valued.
    const auto floating =
        FloatingRateLeg::create(quarterly(ymd(2024, 12, 16), 8, "EUTA"), DayCountFraction::Act360, 1e6).value();
    const PiecewiseDiscountCurve& curve = flat_leg.disc;
    auto fixed_npv = [&](const YieldCurve& c) { return fixed.npv(c); };
    // With no projection curve given, the same curve projects and discounts. Its pillar adjoints
    // must therefore add up both contributions.
    auto floating_npv = [&](const YieldCurve& c) { return floating.npv(c, nullptr); };
    auto fixed_bpv = [&](const YieldCurve& c) { return fixed.bpv(c); };
    auto ibor_bpv = [&](const YieldCurve& c) { return ibor_leg.leg.bpv(c); };
    expect_matching(pillar_adjoints(curve, fixed_npv), pillar_bumps(curve, fixed_npv));
    expect_matching(pillar_adjoints(curve, floating_npv), pillar_bumps(curve, floating_npv));
    expect_matching(pillar_adjoints(curve, fixed_bpv), pillar_bumps(curve, fixed_bpv));
    expect_matching(pillar_adjoints(curve, ibor_bpv), pillar_bumps(curve, ibor_bpv));
}

TEST(CashflowsLegPaths, OvernightAndMultiCurveAdjoints) {
    // Falls inside the leg's second quarter, so that coupon mixes stored overnight rates with
    // projected ones.
    const Date ref = ymd(2025, 8, 6);
    const PiecewiseDiscountCurve disc = smooth_curve(ref, 0.041, -0.006);
    const PiecewiseDiscountCurve sofr = smooth_curve(ref, 0.043, -0.007);
    const PiecewiseDiscountCurve euribor = smooth_curve(ref, 0.026, 0.009);
    market::FixingStore store;
    const auto index = overnight("USD-SOFR");
    // Stores a rate for every calendar day from 1 March up to the day before the reference date.
    // Beginning ahead of the leg's 14 March start leaves room for the two-day lookback, whose
    // first observation precedes the accrual.
    for (Date d = ymd(2025, 3, 1); d < ref; d = d.add_days(1).value()) {
        store.insert(index.fixing_key, d, 0.043, market::FixingProvenance::Published);
    }
    // The vector's element type is spelled out because the three methods are different types and a
    // bare braced list could not deduce a common one.
    for (FixingMethod m : std::vector<FixingMethod>{fixing::Compound{}, fixing::RfrLookback{2}, fixing::Average{}}) {
        const auto leg = OvernightLeg::create(quarterly(ymd(2025, 3, 14), 3, "USNY"), index, m,
                                              DayCountFraction::Act360, 1e6)
                             .value();
        auto on_proj = [&](const YieldCurve& c) { return leg.npv(disc, &c, &store); };
        expect_matching(pillar_adjoints(sofr, on_proj), pillar_bumps(sofr, on_proj));
    }
    // A basis structure: each floating coupon projects on its own index's curve.
    const auto ois = OvernightLeg::create(quarterly(ymd(2025, 9, 15), 2, "USNY"), index, fixing::Compound{},
                                          DayCountFraction::Act360, 1e6)
                         .value();
    const auto ibor3m = IborLeg::create(quarterly(ymd(2025, 9, 15), 2, "EUTA"), ibor("EUR-EURIBOR-3M"),
                                        DayCountFraction::Act360, 1e6)
                            .value();
    // Rebuilds the whole structure from three curves, so that any one of them can be swapped for a
    // registered or bumped curve while the other two stay put.
    auto value = [&](const YieldCurve& d, const YieldCurve& s, const YieldCurve& e) {
        ForwardCurves forwards;
        // The map holds shared pointers, but these curves belong to the caller. The empty deleter
        // keeps the pointer from freeing them, and the map is gone before the references end.
        forwards.curves.emplace(index.fixing_key, std::shared_ptr<const YieldCurve>(&s, [](const YieldCurve*) {}));
        forwards.curves.emplace(ibor3m.index.fixing_key,
                                std::shared_ptr<const YieldCurve>(&e, [](const YieldCurve*) {}));
        forwards.fallback = &d;
        const MultiLeg multi({CustomLeg(ois.items(), Ccy::single("USD"), Direction::Receive),
                              CustomLeg(ibor3m.items(), Ccy::single("EUR"), Direction::Pay)});
        return multi.npv_multi(d, forwards, &store);
    };
    // One function per curve. The SOFR and EURIBOR curves must receive their own sensitivities
    // even though a single valuation reads both.
    auto by_disc = [&](const YieldCurve& c) { return value(c, sofr, euribor); };
    auto by_sofr = [&](const YieldCurve& c) { return value(disc, c, euribor); };
    auto by_euribor = [&](const YieldCurve& c) { return value(disc, sofr, c); };
    expect_matching(pillar_adjoints(disc, by_disc), pillar_bumps(disc, by_disc));
    expect_matching(pillar_adjoints(sofr, by_sofr), pillar_bumps(sofr, by_sofr));
    expect_matching(pillar_adjoints(euribor, by_euribor), pillar_bumps(euribor, by_euribor));
}

TEST(CashflowsLegPaths, AdjointsReachFixingsAndScaledBase) {
    SeasonedIbor s(false, Direction::Receive);
    // Registered fixings: the sweep reaches every stored reset the leg reads.
    const auto rows = with_recording_tape([&](Tape& tape) {
                          // A copy is armed so that s.store stays passive for the bumps below.
                          // Registration has to precede the valuation, or the fixings would be
                          // read without being recorded.
                          market::FixingStore armed = s.store;
                          armed.register_fixings_as_inputs();
                          ActiveReal v = s.leg.npv(s.disc, &s.proj, &armed);
                          seed_and_sweep(tape, v);
                          return armed.risk_contributions(tape);
                      }).value();
    // Without this check an empty result would skip the loop and the test would pass without
    // comparing anything.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        const double h = 1e-6;
        market::FixingStore up = s.store, down = s.store;
        const double f = s.store.get(row.index, row.date).value();
        // The bump relies on insert replacing the rate already stored for that index and date. Up
        // and down copies give a central difference, (v(f + h) - v(f - h)) / 2h.
        up.insert(row.index, row.date, f + h, market::FixingProvenance::Published);
        down.insert(row.index, row.date, f - h, market::FixingProvenance::Published);
        const double bumped =
            (s.leg.npv(s.disc, &s.proj, &up).value() - s.leg.npv(s.disc, &s.proj, &down).value()) / (2 * h);
        EXPECT_NEAR(row.value, bumped, 1e-7 * std::fabs(bumped)) << row.date.to_string();
    }
    // A scaled notional: the products recorded at rebuild carry the factors.
    const std::vector<double> factors{1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3};
    // Takes the base as an ActiveReal, so one function serves the recorded run and the plain
    // bumps. The rebuild must happen inside the recording, because that is where factor times base
    // is put on the tape.
    auto value_with = [&](const ActiveReal& base) {
        auto leg = IborLeg::create(quarterly(ymd(2025, 3, 14), 2, "EUTA"), ibor("EUR-EURIBOR-3M"),
                                   DayCountFraction::Act360, 1.0)
                       .value();
        // Period i gets factors[i] times the base, so a base of 2e6 gives 1.8e6 in the second
        // period. Eight factors match the eight quarters of the schedule.
        leg.terms.notional = NotionalSchedule{notional::Scaled{factors, base}};
        EXPECT_TRUE(leg.rebuild());
        return leg.npv(s.disc, &s.proj, &s.store);
    };
    const double adjoint = with_recording_tape([&](Tape& tape) {
                               ActiveReal base = ActiveReal::input(2e6);
                               ActiveReal v = value_with(base);
                               seed_and_sweep(tape, v);
                               return tape.adjoint(base.slot());
                           }).value();
    // The value is linear in the base, so a bump as large as 1.0 brings no truncation error.
    // Dividing by 2.0 is dividing by the distance between the two bases.
    const double bumped = (value_with(2e6 + 1.0).value() - value_with(2e6 - 1.0).value()) / 2.0;
    EXPECT_NEAR(adjoint, bumped, 1e-7 * std::fabs(bumped));
}

TEST(CashflowsLegPaths, ValuesPastTheLargestDoubleAreRefusedByTerm) {
    // The middle entry is finite, just under the largest double, and has the greatest magnitude.
    // The message must name it, so the choice goes by absolute size and not by position or signed
    // value.
    const std::vector<ActiveReal> notionals{ActiveReal(1e6), ActiveReal(-1.7e308), ActiveReal(2e6)};
    // A finite value passes through unchanged, even with a huge notional in the list.
    EXPECT_EQ(finite_leg_value(ActiveReal(12.5), "npv", notionals).value().value(), 12.5);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(finite_leg_value(ActiveReal(-inf), "npv", notionals).error().display(),
              "notional -1.7e+308 overflows its valuation: the leg's npv is -inf");
    // A single notional can stand in for the list, and NaN is refused just like infinity.
    EXPECT_EQ(finite_leg_value(ActiveReal(std::nan("")), "bpv", 3.0).error().display(),
              "notional 3 overflows its valuation: the leg's bpv is nan");
}

TEST(CashflowsLegPaths, PaidFlowsCountNothing) {
    // Moves the reference date past payments to check which side of the boundary counts as paid.
    SeasonedIbor s(false, Direction::Receive);
    // Every coupon paid: nothing left in either path, no curve asked before its date.
    const PiecewiseDiscountCurve late = smooth_curve(ymd(2031, 1, 1), 0.02, 0.0);
    EXPECT_EQ(s.leg.npv(late, &late, &s.store).value(), 0.0);
    EXPECT_EQ(with_recording_tape([&](Tape&) { return s.leg.npv(late, &late, &s.store).value(); }).value(), 0.0);
    // A coupon paying on the reference date is excluded; one paying a day later counts.
    const std::vector<AnyCashflow> one{FixedRateCoupon{.payment = kRef.add_days(1).value(),
                                                       .accrual_start = ymd(2024, 3, 12),
                                                       .accrual_end = kRef,
                                                       .notional = 1e6,
                                                       .fixed_rate = 0.05,
                                                       .day_count = DayCountFraction::Act360,
                                                       .currency = Currency::of("USD"),
                                                       .ex_div = std::nullopt}};
    const auto constant = NotionalSchedule::constant(1e6);
    EXPECT_GT(legs::leg_npv(one, constant, s.disc, nullptr, nullptr, 1.0).value(), 0.0);
    // The same coupon now pays exactly on the reference date, and the leg walk drops it.
    const PiecewiseDiscountCurve next_day = smooth_curve(kRef.add_days(1).value(), 0.02, 0.0);
    EXPECT_EQ(legs::leg_npv(one, constant, next_day, nullptr, nullptr, 1.0).value(), 0.0);
    // The custom leg counts a flow on the reference date at DF 1, and none before it.
    const CustomLeg custom(one, Ccy::single("USD"), Direction::Pay);
    // 12 March 2024 to 12 March 2025 is 365 days, so the coupon is 1e6 * 0.05 * 365 / 360 =
    // 50,694.44, negative on the pay side.
    EXPECT_NEAR(custom.npv(next_day, nullptr, nullptr).value(), -1e6 * 0.05 * 365 / 360.0, 1e-9);
    const PiecewiseDiscountCurve later = smooth_curve(kRef.add_days(2).value(), 0.02, 0.0);
    EXPECT_EQ(custom.npv(later, nullptr, nullptr).value(), 0.0);
}

TEST(CashflowsLegPaths, SeasonedLegsWithoutFixingsPrice) {
    // Past resets without a stored fixing project on dates clamped to R; the
    // recorder names the first one, which the pricing entry point reports.
    SeasonedIbor s(false, Direction::Receive);
    const market::FixingStore empty;
    market::RecordingFixingSource recorder(empty, kRef);
    const double value = s.leg.npv(s.disc, &s.proj, &recorder).value();
    EXPECT_TRUE(std::isfinite(value));
    // The two values must differ, which shows that stored fixings, where present, take the place
    // of the projection.
    EXPECT_NE(value, s.leg.npv(s.disc, &s.proj, &s.store).value());
    const auto miss = recorder.take_first_past_miss();
    // The optional is dereferenced on the next lines, so the test has to stop here if nothing was
    // recorded.
    ASSERT_TRUE(miss);
    EXPECT_EQ(miss->index, s.leg.index.fixing_key);
    // Paid coupons are never asked: the first miss is the first unpaid coupon's reset.
    const auto unpaid = std::find_if(s.leg.items().begin(), s.leg.items().end(),
                                     [](const AnyCashflow& item) { return payment_date(item) > kRef; });
    // At kRef the first unpaid coupon is the one accruing from mid-December 2024 to mid-March
    // 2025, so its reset lies in the past.
    EXPECT_EQ(miss->date, *std::get<IborCoupon>(*unpaid).fixing_date);
    const auto index = overnight("USD-SOFR");
    const auto ois = OvernightLeg::create(quarterly(ymd(2024, 12, 16), 2, "USNY"), index, fixing::RfrLookback{2},
                                          DayCountFraction::Act360, 1e6)
                         .value();
    market::RecordingFixingSource ois_recorder(empty, kRef);
    EXPECT_TRUE(std::isfinite(ois.npv(s.disc, &s.proj, &ois_recorder).value()));
    // Two New York business days before Monday 16 December 2024 is Thursday 12 December, the first
    // day the lookback reads.
    EXPECT_EQ(ois_recorder.take_first_past_miss()->date, ymd(2024, 12, 12));
}

// Pins down which notional, dates and flows the leg walk uses, against sums formed directly from
// the two curves.
TEST(CashflowsLegPaths, WalkRules) {
    const PiecewiseDiscountCurve disc = smooth_curve(kRef, 0.022, 0.008);
    const PiecewiseDiscountCurve proj = smooth_curve(kRef, 0.026, 0.009);
    auto coupon = [](Date s, Date e, double notional) {
        return IborCoupon{.payment = e, .accrual_start = s, .accrual_end = e, .notional = notional,
                          .index = "X", .day_count = DayCountFraction::Act360};
    };
    const Date a = ymd(2025, 6, 12), b = ymd(2025, 9, 12), c = ymd(2025, 12, 12);
    // The coupon notionals 5, 7 and 9 are all different, so it shows which source the walk reads.
    // The redemption sits between coupons and shares its date with the second one.
    std::vector<AnyCashflow> items{coupon(kRef, a, 5.0), coupon(a, b, 7.0),
                                   Redemption{.payment = b, .amount = 1e6, .currency = Currency::of("USD")},
                                   coupon(b, c, 9.0)};
    // Simple forward over the accrual period: the growth implied by the projection curve divided
    // by the year fraction.
    auto forward = [&](Date s, Date e) {
        return (proj.discount(s).value() / proj.discount(e).value() - 1.0) / DayCountFraction(DayCountFraction::Act360).year_fraction(s, e);
    };
    double expected = 0.0;
    for (auto [s, e] : {std::pair{kRef, a}, std::pair{a, b}, std::pair{b, c}}) {
        expected += forward(s, e) * DayCountFraction(DayCountFraction::Act360).year_fraction(s, e) * disc.discount(e).value();
    }
    // A constant notional replaces the coupons' own fields; the redemption is discounted as it stands.
    const double constant = legs::leg_npv(items, NotionalSchedule::constant(100.0), disc, &proj, nullptr, 1.0).value();
    EXPECT_NEAR(constant, 100.0 * expected + 1e6 * disc.discount(b).value(), 1e-8);
    // Per-period notionals: the coupons' own fields.
    const double own = legs::leg_npv(items, NotionalSchedule::per_period({1.0, 1.0, 1.0}), disc, &proj, nullptr, 1.0).value();
    const double first = forward(kRef, a) * DayCountFraction(DayCountFraction::Act360).year_fraction(kRef, a) * disc.discount(a).value();
    // A lower bound is enough: the first coupon at 5.0 plus the redemption. With positive forwards
    // the 7.0 and 9.0 coupons lift the sum above it.
    EXPECT_GT(own, 5.0 * first + 1e6 * disc.discount(b).value());
    // A flow dated on as_of is excluded from a discounted sum.
    const std::vector<Cashflow> flows{{a, 1.0}, {b, 2.0}};
    // The as-of date decides which flows count but does not rebase the discounting: the flow on b
    // keeps its full factor from the curve's own reference date.
    EXPECT_DOUBLE_EQ(primitives::discounted_sum_as_of(flows, disc, a).value(), 2.0 * disc.discount(b).value());
}

TEST(CashflowsLegPaths, NestedAndConcurrentValuations) {
    SeasonedIbor s(false, Direction::Receive);
    const double plain = s.leg.npv(s.disc, &s.proj, &s.store).value();
    // A valuation nested inside a held lease works on fresh lists and leaves the outer ones alone.
    {
        // The lease is held across the inner valuation and ends with this block, before the
        // threads start. Three weights of 7.0 act as a marker that the inner run must not
        // overwrite.
        ScratchLease<WeightedLists> outer;
        outer->weights.assign(3, 7.0);
        const double nested = with_recording_tape([&](Tape&) { return s.leg.npv(s.disc, &s.proj, &s.store).value(); }).value();
        EXPECT_NEAR(nested, plain, 1e-14 * std::fabs(plain));
        EXPECT_EQ(outer->weights, std::vector<double>(3, 7.0));
    }
    // Sized before the threads start, so each one writes its own element without a lock and
    // nothing reallocates.
    std::vector<double> values(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < values.size(); ++t) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            values[t] = t % 2 == 0 ? s.leg.npv(s.disc, &s.proj, &s.store).value()
                                   : with_recording_tape([&](Tape&) {
                                         // Each recording thread arms its own copy of the curve.
                                         // The fixture is shared between threads and must only be
                                         // read.
                                         PiecewiseDiscountCurve disc = s.disc;
                                         disc.register_pillars_in_place();
                                         return s.leg.npv(disc, &s.proj, &s.store).value();
                                     }).value();
        });
    }
    // The results may be read only after every thread has been joined.
    for (auto& th : threads) th.join();
    for (double v : values) EXPECT_NEAR(v, plain, 1e-14 * std::fabs(plain));
}

}  // namespace
}  // namespace zadezozad::cashflows
