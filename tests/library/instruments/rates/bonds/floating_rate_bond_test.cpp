/*
 * Exercises a floating-rate note and a credit-risky valuation of bond flows against stored
 * reference numbers, closed formulas worked out in place and bumped curves. Static data from a
 * small builder becomes a note, whose coupons combine fixings from the note or a store with rates
 * projected off a curve, and the flows are then discounted or summed over a window. The credit
 * tests weight flows by survival, add recovery in date steps, and repeat the valuation through a
 * market context. Results come back as value-or-error objects, so refusals are checked by their
 * message text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../rate_test_support.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "instruments/rates/bonds/floating_rate_bond.hpp"
#include "instruments/rates/bonds/risky_value.hpp"
#include "market/fixing_store.hpp"
#include "market/measure_in_context.hpp"

namespace zadezozad::instruments {
namespace {

#include "quantlib_frn.inc"

using testing::day;

// Baseline static for the note tests, which change one or two fields on their own copy. Leaving
// step_days empty gives a note without a day-based coupon chain; passing 91 gives periods stepped
// by 91 days. The gearing of 1.1 and margin of 0.0045 are neither one nor zero, so a coupon that
// dropped either would miss its expected amount.
bonds::FloatingBondStatic euribor_note(std::optional<std::uint16_t> step_days = std::nullopt) {
    bonds::FloatingBondStatic s;
    s.instrument_id = "XS-FRN";
    s.index = testing::ibor("EUR-EURIBOR-6M");
    s.quoted_margin = 0.0045;
    s.gearing = 1.1;
    s.fixing_lag = 2;
    s.face_amount = 100.0;
    s.issue = day("2024-03-15");
    s.maturity = day("2029-03-15");
    s.coupon_step_days = step_days;
    return s;
}

TEST(FloatingRateBond, AgreesWithQuantLibFloatingRateBond) {
    const Date reference = day(kFrnReference);
    const auto curve = testing::curve(reference, kFrnPillars);
    const FloatingRateBond note = FloatingRateBond::try_from_static(euribor_note()).value();
    EXPECT_EQ(note.fixing_key(), "EUR-EURIBOR-6M");
    // The period under way takes its fixing from the store, read under the
    // note's fixing key on the fixing date two TARGET days before its start.
    market::FixingStore store;
    store.insert(note.fixing_key(), day(kFrnFixingDate), kFrnFixing, market::FixingProvenance::Published);
    const auto flows = note.cashflows(curve, &store);
    ASSERT_EQ(flows.size(), kFrnFlows.size());
    double value = 0.0;
    for (std::size_t i = 0; i < flows.size(); ++i) {
        // Flows are matched by position as well as date, so their order is part of what is
        // checked.
        EXPECT_EQ(flows[i].date, day(kFrnFlows[i].first)) << i;
        EXPECT_NEAR(flows[i].amount.value(), kFrnFlows[i].second, 1e-12) << i;
        value += flows[i].amount.value() * curve.discount(flows[i].date).value();
    }
    EXPECT_NEAR(value, kFrnValue, 1e-12);
    // Without the fixing the period is projected, so the first coupon moves.
    EXPECT_GT(std::fabs(note.cashflows(curve, nullptr)[0].amount.value() - kFrnFlows[0].second), 1e-4);
    // Fixings set on the note win over the source.
    std::vector<std::optional<double>> fixings(note.realized_fixings().size());
    // The slots run over the whole schedule, while cashflows returns what is still to be paid.
    // Here slot 1 feeds flow 0, since the first period has already dropped out. The null store
    // proves that the number comes from the note.
    fixings[1] = kFrnFixing;
    EXPECT_NEAR(note.with_realized_fixings(fixings).value().cashflows(curve, nullptr)[0].amount.value(),
                kFrnFlows[0].second, 1e-12);
    // An empty vector does not mean "no fixings": the note wants one slot per period, with empty
    // optionals for the unknown ones.
    EXPECT_FALSE(note.with_realized_fixings({}).has_value());
    // A maturity on a Saturday: the face is repaid with the last coupon, on
    // the Monday.
    auto weekend = euribor_note();
    weekend.maturity = day("2029-03-17");
    const auto repaid = FloatingRateBond::try_from_static(weekend).value().cashflows(curve, &store);
    EXPECT_EQ(repaid.back().date, day("2029-03-19"));
    // Coupon and redemption stay two separate entries on one date, so the last two flows must both
    // have rolled from Saturday 17 to Monday 19 March.
    EXPECT_EQ(repaid[repaid.size() - 2].date, day("2029-03-19"));
}

TEST(FloatingRateBond, MaterialisationRefusals) {
    bonds::FloatingBondStatic fixed_calc = euribor_note();
    // Nothing else differs from the baseline, so the refusal can only come from calc_type.
    fixed_calc.calc_type = 1;
    const auto refused = FloatingRateBond::try_from_static(fixed_calc);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().display().find("this static books a floating-rate bond"), std::string::npos)
        << refused.error().display();
    // A name several indices share cannot key the note's fixings.
    bonds::FloatingBondStatic shared_name = euribor_note();
    shared_name.index.fixing_key = "EURIBOR";
    const auto ambiguous = FloatingRateBond::try_from_static(shared_name);
    ASSERT_FALSE(ambiguous.has_value());
    // The message has to offer the specific key, so that whoever booked the shared name can see
    // what to use instead.
    EXPECT_NE(ambiguous.error().display().find("EUR-EURIBOR-6M"), std::string::npos) << ambiguous.error().display();
    bonds::FloatingBondStatic treasury_floater = euribor_note();
    // Setting calc_type is not refused as such; this value still builds a floating note.
    treasury_floater.calc_type = 227;
    EXPECT_TRUE(FloatingRateBond::try_from_static(treasury_floater).has_value());
}

TEST(FloatingRateBond, TurkishDayChainAnalytics) {
    const FloatingRateBond note = FloatingRateBond::try_from_static(euribor_note(91)).value();
    const auto& schedule = note.schedule();
    // Issue to maturity is 1826 days, which is 20 steps of 91 with 6 left over. A full 91 days at
    // the end shows that the odd days do not make a short last period.
    EXPECT_EQ(schedule.back() - schedule[schedule.size() - 2], 91);
    EXPECT_EQ(note.realized_fixings().size(), schedule.size() - 1);
    const Date start = schedule[3];
    // The year here is four steps, 4 x 91 = 364 days, not 365. Thirty days at 40% on 100 accrue
    // 1200 / 364, about 3.297, and a whole period would accrue exactly 10.
    EXPECT_NEAR(note.turkish_accrued(start.add_days(30).value(), 0.40).value(), 0.40 * 100 * 30 / 364.0, 1e-13);
    EXPECT_EQ(note.turkish_accrued(start, 0.40).value(), 0.0);
    // One flow left: the current coupon and the redemption; the assumed rate is unused.
    const Date last = schedule[schedule.size() - 2].add_days(10).value();
    const double y = note.turkish_simple_yield(99.0, last, 0.40, 0.30).value();
    EXPECT_EQ(y, note.turkish_simple_yield(99.0, last, 0.40, 0.99).value());
    const double accrued = note.turkish_accrued(last, 0.40).value();
    // Settlement is 10 days into a 91-day period, so 81 days remain. Accrual uses 364 days, but
    // this exponent uses 365: 4 x 81 / 365 is about 0.888 periods.
    const double periods = 4.0 * 81.0 / 365.0;
    // Checks the yield by pricing back: the final 10 coupon plus 100 face, discounted at y
    // compounded four times a year, must return the clean 99 plus about 1.099 accrued.
    EXPECT_NEAR((10.0 + 100.0) * std::pow(1.0 + y / 4.0, -periods), 99.0 + accrued, 1e-10);
    EXPECT_EQ(note.turkish_simple_yield(99.0, note.maturity(), 0.4, 0.3).error().display(),
              "bond XS-FRN: settlement is on or after maturity");
    const FloatingRateBond plain = FloatingRateBond::try_from_static(euribor_note()).value();
    EXPECT_NE(plain.turkish_accrued(start, 0.4).error().display().find("require a day-based coupon chain"),
              std::string::npos);
    // A 731-day step still builds a note, as value() succeeds; it is the accrual that refuses.
    EXPECT_FALSE(FloatingRateBond::try_from_static(euribor_note(731)).value().turkish_accrued(start, 0.4));
}

// A value past the doubles is refused naming the input behind it: the
// fixing (set on the note or stored) when it is the outsized factor of its
// coupon, else the gearing.
TEST(FloatingRateBond, OverflowingValuationsNameTheirInput) {
    // This Friday falls between the fixing of 2026-03-12 and the period start on Monday
    // 2026-03-16. The coupon of the running period is therefore unpaid while the next period's
    // fixing is already known.
    const Date as_of = day("2026-03-13");
    market::MarketContext ctx(as_of);
    const auto curve = std::make_shared<const curves::PiecewiseDiscountCurve>(testing::zero_curve(as_of, 0.03, 0.01));
    // One curve serves for both discounting and projection, so the context needs no second one.
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"), curve);
    ASSERT_TRUE(ctx.pin_projection("EUR-EURIBOR-6M", curve));
    for (const char* fixed : {"2025-09-11", "2026-03-12"}) {
        ctx.fixings_mut().insert("EUR-EURIBOR-6M", day(fixed), 0.021, market::FixingProvenance::Published);
    }
    // Prices through the context and hands back the result unopened, so that the cases below can
    // inspect either the value or the error.
    const auto npv = [&](const FloatingRateBond& note) {
        return market::measure_in(ctx, note, [&](const market::PricingInputs& in) { return note.npv_with(in); });
    };
    const FloatingRateBond note = FloatingRateBond::try_from_static(euribor_note()).value();
    // The baseline must price to a finite number first; otherwise the refusals below could stem
    // from the setup.
    const auto plain = npv(note);
    ASSERT_TRUE(plain.has_value()) << plain.error().display();
    ASSERT_TRUE(std::isfinite(plain->value()));
    // The period from 2026-03-16 fixes on 2026-03-12.
    std::vector<std::optional<double>> fixings(note.realized_fixings().size());
    // Slot 4 is the period from March 2026, counting half-years from March 2024. The number is
    // itself a finite double, but 1.1 x 1e308 x 100 over half a year is far past the largest,
    // about 1.8e308. The set value also has to win over the stored 0.021.
    fixings[4] = 1e308;
    const auto huge_fixing = npv(note.with_realized_fixings(fixings).value());
    ASSERT_FALSE(huge_fixing.has_value());
    EXPECT_EQ(huge_fixing.error().display(),
              "bond XS-FRN: fixing of \"EUR-EURIBOR-6M\" on 2026-03-12 overflows its valuation: got 1e+308");
    bonds::FloatingBondStatic geared = euribor_note();
    geared.gearing = 1e306;
    // The face matters as much as the gearing: 1e306 x 0.021 x 100 over half a year still fits,
    // while a face of a million takes it to about 1e310. The negative sign makes the coupon -inf,
    // so both signs of infinity must be caught. With an ordinary fixing of 0.021, the gearing is
    // the input named.
    const auto huge_gearing = npv(FloatingRateBond::try_from_static(geared).value().with_face_amount(-1e6).value());
    ASSERT_FALSE(huge_gearing.has_value());
    EXPECT_TRUE(huge_gearing.error().display().starts_with("bond XS-FRN: gearing 1e+306 overflows its valuation: "
                                                           "the coupon paid on 2026-03-16 is -inf"))
        << huge_gearing.error().display();
}

// The cash of a window is the flows paid in it; one that leaves the doubles
// is refused naming the input behind the coupon, and a window before that
// coupon is still paid.
TEST(FloatingRateBond, CashPaidInAWindowIsRefusedPastTheDoubles) {
    const Date as_of = day("2026-03-13");
    const auto curve = testing::zero_curve(as_of, 0.03, 0.01);
    market::FixingStore store;
    // The fixing of 2026-03-12 is left out on purpose, so the coupon paid in September 2026 has no
    // stored fixing in this test.
    store.insert("EUR-EURIBOR-6M", day("2025-09-11"), 0.021, market::FixingProvenance::Published);
    const FloatingRateBond note = FloatingRateBond::try_from_static(euribor_note()).value();
    // The window opens before the curve's own date and takes in the coupons paid on 2026-03-16 and
    // 2026-09-15.
    const Date from = day("2025-12-31");
    const Date to = day("2026-12-31");
    double expected = 0.0;
    // The expected cash is a plain sum without discounting. cashflows takes the start of the
    // window, so only the end is applied here, and a flow on the end date counts.
    for (const auto& flow : note.cashflows(curve, &store, from)) expected += flow.date <= to ? flow.amount.value() : 0.0;
    const auto cash = note.cash_paid(curve, &store, from, to);
    ASSERT_TRUE(cash.has_value()) << cash.error().display();
    EXPECT_DOUBLE_EQ(*cash, expected);
    EXPECT_GT(*cash, 0.0);

    // The period from 2026-03-16 fixes on 2026-03-12 and pays on 2026-09-15.
    std::vector<std::optional<double>> fixings(note.realized_fixings().size());
    fixings[4] = 1e308;
    const FloatingRateBond huge = note.with_realized_fixings(fixings).value();
    const auto overflow = huge.cash_paid(curve, &store, from, to);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().display(),
              "bond XS-FRN: fixing of \"EUR-EURIBOR-6M\" on 2026-03-12 overflows its valuation: got 1e+308");
    // Ending one day before the outsized coupon is paid leaves it out, so the March coupon is
    // still returned. Refusing the whole note whenever one coupon overflows would break this.
    EXPECT_TRUE(huge.cash_paid(curve, &store, from, day("2026-09-14")).has_value());

    bonds::FloatingBondStatic geared = euribor_note();
    geared.gearing = 1e306;
    const auto short_geared = FloatingRateBond::try_from_static(geared).value().with_face_amount(-1e6).value();
    const auto geared_cash = short_geared.cash_paid(curve, &store, from, to);
    ASSERT_FALSE(geared_cash.has_value());
    EXPECT_TRUE(geared_cash.error().display().starts_with("bond XS-FRN: gearing 1e+306 overflows its valuation: "
                                                          "the coupon paid on 2026-03-16 is -inf"))
        << geared_cash.error().display();
}

// Rebuilds the risky value by hand: each future flow times discount factor times survival, plus
// recovery on the face for default within each step.
TEST(RiskyValue, SurvivalWeightsFlowsAndStepsRecovery) {
    const Date as_of = day("2025-01-10");
    const auto disc = testing::zero_curve(as_of, 0.03, 0.01);
    // With a zero hazard nothing defaults, so the recovery of 0.4 must add nothing and the value
    // must equal the riskless one.
    const auto sure = curves::FlatHazardCurve::create(as_of, 0.0).value();
    const auto risky = curves::FlatHazardCurve::create(as_of, 0.02).value();
    const std::vector<cashflows::Cashflow> flows{
        {day("2024-12-01"), ActiveReal(5.0)}, {day("2025-06-01"), ActiveReal(5.0)}, {day("2025-07-29"), ActiveReal(100.0)}};
    const Date maturity = day("2025-07-29");  // 200 days: steps of 91, 91 and 18 days
    const double riskless = 5.0 * disc.discount(day("2025-06-01")).value() + 100.0 * disc.discount(maturity).value();
    EXPECT_NEAR(risky_value_from(flows, maturity, disc, {sure, 0.4}, as_of, 100.0).value().value(), riskless, 1e-12);
    auto s = [&](const char* d) { return risky.survival_probability(day(d)).value().value(); };
    double expected = 5.0 * disc.discount(day("2025-06-01")).value() * s("2025-06-01") +
                      100.0 * disc.discount(maturity).value() * s("2025-07-29");
    const Date b1 = as_of.add_days(91).value();
    const Date b2 = b1.add_days(91).value();
    // A default in a step pays recovery on the face, discounted from the middle of the step in
    // whole days: 45 of 91, then 9 of 18. The probability is the fall in survival over the step,
    // roughly 0.005 in this one, so it adds about 0.2 before discounting.
    expected += 0.4 * 100.0 * disc.discount(as_of.add_days(45).value()).value() *
                (1.0 - risky.survival_probability(b1).value().value());
    expected += 0.4 * 100.0 * disc.discount(b1.add_days(45).value()).value() *
                (risky.survival_probability(b1).value().value() - risky.survival_probability(b2).value().value());
    // The last step is cut at maturity, so it ends on the survival at 2025-07-29 and not a full 91
    // days after b2.
    expected += 0.4 * 100.0 * disc.discount(b2.add_days(9).value()).value() *
                (risky.survival_probability(b2).value().value() - s("2025-07-29"));
    EXPECT_NEAR(risky_value_from(flows, maturity, disc, {risky, 0.4}, as_of, 100.0).value().value(), expected, 1e-12);
    // No recovery, or as-of at maturity: the flow leg alone.
    EXPECT_NEAR(risky_value_from(flows, maturity, disc, {risky, std::nullopt}, as_of, 100.0).value().value(),
                5.0 * disc.discount(day("2025-06-01")).value() * s("2025-06-01") +
                    100.0 * disc.discount(maturity).value() * s("2025-07-29"),
                1e-12);
}

// A 4% annual 2030 bond issued by ACME.
bonds::BondStatic risky_static() {
    bonds::BondStatic s;
    s.instrument_id = "XS-RISKY";
    s.currency = "EUR";
    s.coupon_rate = 0.04;
    s.day_count = testing::dcf("30/360");
    s.payment_frequency = time::Frequency::Annual;
    s.issue = day("2023-03-15");
    s.maturity = day("2030-03-15");
    s.credit_entity = "ACME";
    return s;
}

// Compares the recorded sensitivities to the zero pillars with those from bumping the pillars and
// revaluing. The hazard curve is held fixed, so only the discount side moves.
TEST(RiskyValue, CreditRiskyBondBumpsLikeItsRecordedRisk) {
    bonds::BondStatic s = risky_static();
    const FixedRateBond bond = FixedRateBond::try_from_static(s).value();
    const Date as_of = day("2025-01-10");
    const auto zeros = testing::zero_pillars(as_of, 0.03, 0.01, 12);
    const auto hazard = curves::FlatHazardCurve::create(as_of, 0.015).value();
    // Returns the active result rather than a plain double, which the recorded run needs; the
    // bumped run takes value() itself.
    auto value = [&](const curves::PiecewiseDiscountCurve& disc) {
        return risky_value_from(bond.compiled_cashflows(), bond.maturity(), disc, {hazard, 0.4}, as_of, 100.0)
            .value();
    };
    testing::expect_rows_match(testing::recorded_zero_deltas(as_of, zeros, value),
                               testing::bumped_zero_deltas(as_of, zeros, [&](const auto& c) { return value(c).value(); }));
}

// A bond naming a reference entity values credit-risky in a context holding
// its survival curve and recovery, and riskless without the entity.
TEST(RiskyValue, BondsInAContextReadTheCreditRegistry) {
    const Date as_of = day("2025-01-10");
    bonds::BondStatic s = risky_static();
    const FixedRateBond risky = FixedRateBond::try_from_static(s).value();
    // The risky bond is built before this reset and keeps its entity, so the two bonds differ in
    // nothing else.
    s.credit_entity.reset();
    const FixedRateBond riskless = FixedRateBond::try_from_static(s).value();
    market::MarketContext ctx(as_of);
    const auto disc = std::make_shared<const curves::PiecewiseDiscountCurve>(testing::zero_curve(as_of, 0.03, 0.01));
    ctx.pin_discount_arc(recipes::CollateralSpec::cash("EUR"), disc);
    // The context is captured by reference, so credit data added later is seen by the next call.
    auto npv = [&](const FixedRateBond& bond) {
        return market::measure_in(ctx, bond, [&](const market::PricingInputs& in) { return bond.npv_with(in); });
    };
    // A bond with an entity but no curve must be refused, not quietly priced as riskless.
    EXPECT_FALSE(npv(risky).has_value());  // no survival curve for ACME yet
    const auto hazard = std::make_shared<const curves::FlatHazardCurve>(curves::FlatHazardCurve::create(as_of, 0.02).value());
    // The registry key has to match the credit_entity of the bond's static.
    ctx.credit.curves["ACME"] = hazard;
    ctx.credit.recoveries["ACME"] = 0.4;
    const double expected = risky_value_from(risky.compiled_cashflows(), risky.maturity(), *disc, {*hazard, 0.4},
                                             as_of, 100.0)
                                .value()
                                .value();
    EXPECT_NEAR(npv(risky).value().value(), expected, 1e-12);
    // Recovery gives back only 0.4 of the face, so with these positive flows credit risk must
    // lower the value.
    EXPECT_LT(expected, npv(riskless).value().value());
    // The entity-free bond ignores the ACME entries now in the context and agrees with pricing
    // straight off the discount curve.
    EXPECT_NEAR(npv(riskless).value().value(), riskless.npv_with(*disc).value().value(), 1e-12);
}

}  // namespace
}  // namespace zadezozad::instruments
