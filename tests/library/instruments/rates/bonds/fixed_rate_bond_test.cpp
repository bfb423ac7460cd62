/*
 * Exercises fixed-rate bonds from construction through accrued interest, settlement, pricing,
 * yield measures and recorded risk. Most tests build a bond through one of the two helpers, either
 * from plain terms or from a static record, then compare its results with figures worked out by
 * hand, with a twin bond or with bumped prices. Schedules feed the compiled cashflows, and a
 * settlement date then decides which of those flows a buyer receives, what has accrued and what
 * the price is. Refusals come back as values carrying a kind and a message, so failure cases check
 * both. The risk tests need a fixed order: register inputs, price, sweep, then read the rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../rate_test_support.hpp"
#include "core/tape_suspension.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/bond_schedule.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "statics/calendars/weekends_only.hpp"

namespace zadezozad::instruments {
namespace {

using testing::dates;
using testing::day;
using testing::dcf;
using time::Compounding;
using time::Frequency;
namespace bf = bond_functions;

// Builds a bond directly from its terms, bypassing the static record. The final 100.0 makes
// compiled amounts read per 100, so a 5% semi-annual coupon is 2.5. Calling value() means that
// terms the factory refuses stop the test here instead of reaching its assertions.
FixedRateBond plain_bond(const char* issue, const char* maturity, double coupon, Frequency frequency,
                         const char* day_count = "30/360") {
    return FixedRateBond::create("USD", day(issue), day(maturity), coupon, frequency, dcf(day_count), 100.0).value();
}

// Supplies a five-year 5% semi-annual record that tests adjust before building a bond from it. Its
// first period, 15 January to 15 July 2024, has 182 days, which is the denominator in the accrued
// figures below. Changing these dates or the day count invalidates those worked numbers.
bonds::BondStatic static_of(std::string currency, std::optional<bonds::ExDivRule> ex_div = std::nullopt) {
    bonds::BondStatic s;
    s.instrument_id = "XS1";
    s.currency = std::move(currency);
    s.coupon_rate = 0.05;
    s.day_count = dcf("ACT/ACT.ICMA");
    s.payment_frequency = Frequency::SemiAnnual;
    s.issue = day("2024-01-15");
    s.maturity = day("2029-01-15");
    s.ex_div = ex_div;
    return s;
}

TEST(FixedRateBondSchedule, GeneratesBackwardsWithShortFirstPeriod) {
    // Five years of half-year periods make ten periods, and the schedule holds both ends, hence 11
    // dates.
    EXPECT_EQ(plain_bond("2024-01-15", "2029-01-15", 0.05, Frequency::SemiAnnual).schedule().size(), 11u);
    // Dates are stepped back from maturity, so the irregular period lands at the front: 1 March to
    // 15 July 2024, while the later dates all stay on the 15th.
    EXPECT_EQ(plain_bond("2024-03-01", "2029-01-15", 0.05, Frequency::SemiAnnual).schedule(),
              (dates({"2024-03-01", "2024-07-15", "2025-01-15", "2025-07-15", "2026-01-15", "2026-07-15",
                      "2027-01-15", "2027-07-15", "2028-01-15", "2028-07-15", "2029-01-15"})));
    // A single payment has no dates between issue and maturity, so the odd length of the period
    // creates no stub.
    EXPECT_EQ(plain_bond("2024-03-01", "2029-01-15", 0.05, Frequency::Once).schedule(),
              dates({"2024-03-01", "2029-01-15"}));
    // Stepping back 182 days from 4 February 2025 gives 6 August and 6 February 2024. A third step
    // would fall before 1 January 2024, so the start date closes a 36-day first period. The extra
    // parentheses stop the macro from splitting the braced list at its commas.
    EXPECT_EQ(build_day_step_schedule(day("2024-01-01"), day("2025-02-04"), 182).value(),
              (std::vector<Date>{day("2024-01-01"), day("2025-02-04").add_days(-364).value(),
                                 day("2025-02-04").add_days(-182).value(), day("2025-02-04")}));
}

TEST(FixedRateBondSchedule, ExplicitDatesWinAndAreChecked) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2029-01-15", 0.05, Frequency::SemiAnnual);
    const auto explicit_dates = dates({"2024-01-16", "2026-06-06", "2029-01-15"});
    // The explicit list starts a day after issue and has uneven periods, and both are accepted.
    // The end-of-month change that follows would regenerate a derived schedule, so equality there
    // shows that explicit dates survive a rebuild.
    const FixedRateBond overridden = bond.with_schedule(explicit_dates).value();
    EXPECT_EQ(overridden.schedule(), explicit_dates);
    EXPECT_EQ(overridden.with_end_of_month(true).value().schedule(), explicit_dates);
    EXPECT_EQ(bond.schedule().size(), 11u);  // the receiver is unchanged
    // The first four lists are a single date, a repeated date, a descending pair and a list that
    // stops a year short of maturity. Each must be refused as Invalid, so a schedule needs at
    // least two strictly increasing dates ending at maturity.
    for (const auto& bad : {dates({"2024-01-15"}), dates({"2024-01-15", "2024-01-15", "2029-01-15"}),
                            dates({"2029-01-15", "2024-01-15"}), dates({"2024-01-15", "2028-01-15"}),
                            dates({"2024-01-13", "2026-06-06", "2029-01-15"})}) {  // before the issue
        const auto refused = bond.with_schedule(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, BondError::Kind::Invalid);
    }
}

TEST(FixedRateBondAccrued, ZeroOutsideThePeriodsAndOnCouponDates) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2029-01-15", 0.05, Frequency::SemiAnnual);
    // These are a date before issue, a coupon date, the maturity and a date after it. The
    // comparison is exact, so accrued must be a true zero there and not a small rounding residue.
    for (const char* s : {"2024-01-01", "2024-07-15", "2029-01-15", "2030-01-01"}) {
        EXPECT_EQ(bond.accrued_amount(day(s)), 0.0) << s;
    }
    // Under 30/360, 15 January to 15 April is three months of 30 days, so accrued is 5 × 90 / 360
    // = 1.25.
    EXPECT_NEAR(bond.accrued_amount(day("2024-04-15")), 5.0 * 90.0 / 360.0, 1e-13);
    EXPECT_EQ(plain_bond("2024-01-15", "2029-01-15", 0.0, Frequency::SemiAnnual).accrued_amount(day("2024-04-15")),
              0.0);
}

TEST(FixedRateBondAccrued, CalendarExDividendTurnsNegativeOnTheExDate) {
    // Seven calendar days before the 15 July 2024 coupon is 8 July, so 7 July is the last day on
    // which a buyer still receives that coupon.
    bonds::BondStatic s = static_of("XXX", bonds::ExDivRule{7, bonds::ExDivDayType::Calendar});
    // An explicit pair overrides the rule for its own coupon only.
    s.ex_div_dates = std::vector<std::pair<Date, Date>>{{day("2025-01-15"), day("2024-12-31")}};
    const FixedRateBond bond = FixedRateBond::try_from_static(s).value();
    EXPECT_FALSE(bond.is_ex_div(day("2024-07-07")));
    EXPECT_GT(bond.accrued_amount(day("2024-07-07")), 0.0);
    // The ex date itself is ex: the seven days of the rule are all forgone.
    EXPECT_TRUE(bond.is_ex_div(day("2024-07-08")));
    // By 8 July, 175 of the 182 days have passed. The buyer forgoes the whole 2.5 coupon, so
    // accrued is 2.5 × 175 / 182 − 2.5, which equals −2.5 × 7 / 182, about −0.096.
    EXPECT_NEAR(bond.accrued_amount(day("2024-07-08")), -2.5 * 7.0 / 182.0, 1e-13);
    EXPECT_TRUE(bond.is_ex_div(day("2024-12-31")));
    EXPECT_FALSE(bond.is_ex_div(day("2024-12-30")));
    // The result is the date of the coupon being lost, not the ex date that was passed in.
    EXPECT_EQ(bond.forgone_coupon_date(day("2024-12-31")), day("2025-01-15"));
}

// What a redemption on a date pays over its clean price: the interest to
// that date, as though the bond had no ex period (0 on a coupon date).
TEST(FixedRateBondAccrued, WithoutTheExPeriodIsTheInterestToTheDate) {
    const FixedRateBond bond =
        FixedRateBond::try_from_static(static_of("XXX", bonds::ExDivRule{7, bonds::ExDivDayType::Calendar})).value();
    // Before the ex date the two accrued measures must agree exactly. From the ex date on they
    // differ by one full coupon, 2.5, because one of them subtracts the forgone payment and the
    // other does not.
    EXPECT_EQ(bond.accrued_without_ex(day("2024-07-07")), bond.accrued_amount(day("2024-07-07")));
    EXPECT_NEAR(bond.accrued_without_ex(day("2024-07-08")), 2.5 * 175.0 / 182.0, 1e-13);
    EXPECT_NEAR(bond.accrued_without_ex(day("2024-07-08")) - bond.accrued_amount(day("2024-07-08")), 2.5, 1e-13);
    // On a coupon date a new period starts from zero, and after maturity there is no period left
    // to accrue in.
    EXPECT_EQ(bond.accrued_without_ex(day("2024-07-15")), 0.0);
    EXPECT_EQ(bond.accrued_without_ex(day("2030-01-01")), 0.0);
}

TEST(FixedRateBondHolding, APositionKeepsOnlyTheFlowsItsSettlementReceives) {
    const FixedRateBond bond =
        FixedRateBond::try_from_static(static_of("XXX", bonds::ExDivRule{7, bonds::ExDivDayType::Calendar})).value();
    // Settled on the ex date of the 15 July 2024 coupon: that coupon is the seller's, the rest are held.
    const FixedRateBond held = bond.held_from(day("2024-07-08"));
    // The redemption is a compiled flow of its own, next to the ten coupons. Holding from the ex
    // date removes a single entry, the July coupon, so the next flow and the next coupon date are
    // both 15 January 2025.
    ASSERT_EQ(held.compiled_cashflows().size(), bond.compiled_cashflows().size() - 1);
    EXPECT_EQ(held.compiled_cashflows().front().date, day("2025-01-15"));
    EXPECT_EQ(held.coupon_dates().front(), day("2025-01-15"));
    // Later copies keep the holding, whatever they rebuild.
    const FixedRateBond resized = held.with_face_amount(-1e6).value();
    EXPECT_EQ(resized.compiled_cashflows().size(), held.compiled_cashflows().size());
    EXPECT_DOUBLE_EQ(resized.compiled_cashflows().front().amount.value(), -1e6 * 0.025);
    EXPECT_EQ(held.with_end_of_month(true).value().compiled_cashflows().size(), held.compiled_cashflows().size());
    // Prices at the holder's settlement or later read the same flows.
    const auto curve = testing::zero_curve(day("2024-07-05"), 0.04, 0.001);
    // These settlements are the ex date, the coupon date and a later day. On each of them the full
    // bond already leaves out the July coupon by itself, so removing it beforehand must not change
    // the price.
    for (const char* settlement : {"2024-07-08", "2024-07-15", "2024-08-01"}) {
        EXPECT_DOUBLE_EQ(held.dirty_per_100_on(curve, nullptr, day(settlement)).value(),
                         bond.dirty_per_100_on(curve, nullptr, day(settlement)).value());
    }
    // The last coupon's ex period: the redemption is still held.
    const FixedRateBond last = bond.held_from(day("2029-01-10"));
    ASSERT_EQ(last.compiled_cashflows().size(), 1U);
    EXPECT_DOUBLE_EQ(last.compiled_cashflows().front().amount.value(), 100.0);
}

TEST(FixedRateBondStatic, BusinessDaysCountOnTheSettlementCentre) {
    // Seven London business days before 7 June 2024 step over the 27 May holiday.
    bonds::BondStatic gilt = static_of("GBP");
    gilt.maturity = day("2029-06-07");
    gilt.calc_type = 26;
    const FixedRateBond bond = FixedRateBond::try_from_static(gilt).value();
    EXPECT_EQ(bond.ex_div()->day_type, bonds::ExDivDayType::Business);
    // Counting back from Friday 7 June gives 6, 5, 4 and 3 June, then 31, 30 and 29 May, with the
    // weekend in between not counted.
    EXPECT_EQ(bond.resolved_detachments()[0].ex_date, day("2024-05-29"));
    // Index 0 is the issue date, so index 1 is the first coupon, closing a short period that began
    // on 15 January 2024. Two half-years on, index 3 is the June 2025 date.
    EXPECT_EQ(bond.schedule()[1], day("2024-06-07"));
    // A coupon date on a weekend stays nominal: 2025-06-07 is a Saturday.
    EXPECT_EQ(bond.schedule()[3], day("2025-06-07"));
}

TEST(FixedRateBondStatic, RefusalsNameTheDeclaration) {
    const auto business = bonds::ExDivRule{7, bonds::ExDivDayType::Business};
    struct Case {
        bonds::BondStatic s;
        const char* text;
    };
    bonds::BondStatic pik = static_of("USD");
    pik.pays_in_kind = true;
    bonds::BondStatic floating_calc = static_of("USD");
    floating_calc.calc_type = 198;
    // Calendar-day rules work with XXX in the tests above, because they need no calendar. A
    // business-day rule cannot be counted without a settlement centre, so the same currency is
    // refused here. Each text is a fragment of a longer message, which lets the wording around it
    // change.
    for (const auto& [s, text] : {Case{static_of("XXX", business), "no settlement centre"},
                                  Case{static_of("U$D", business), "unrecognised currency"},
                                  Case{pik, "payment-in-kind on the fixed-coupon door"},
                                  Case{floating_calc, "vendor calc type 198"}}) {
        const auto refused = FixedRateBond::try_from_static(s);
        ASSERT_FALSE(refused.has_value()) << text;
        EXPECT_NE(refused.error().display().find(text), std::string::npos) << refused.error().display();
    }
}

TEST(FixedRateBondStatic, VendorAccruedBasisChangesAccruedOnly) {
    bonds::BondStatic s = static_of("CAD");
    s.calc_type = 48;  // ACT/ACT.ICMA coupons, ACT/365 accrued
    const FixedRateBond bond = FixedRateBond::try_from_static(s).value();
    // From 15 January to 15 March 2024 is 60 days, so ACT/365 gives 5 × 60 / 365 = 0.8219. The
    // coupon basis would give 2.5 × 60 / 182 = 0.8242, far outside the tolerance, so using the
    // wrong basis cannot pass unnoticed.
    EXPECT_NEAR(bond.accrued_amount(day("2024-03-15")), 5.0 * 60.0 / 365.0, 1e-13);
    EXPECT_NEAR(bond.compiled_cashflows()[0].amount.value(), 2.5, 1e-13);
}

TEST(FixedRateBondSettlement, RollsBusinessDaysButKeepsAZeroLag) {
    bonds::BondStatic s = static_of("XXX");
    s.settlement_days = 2;
    const auto calendar = std::make_shared<calendars::WeekendsOnly>();
    const FixedRateBond t2 = FixedRateBond::try_from_static(s).value().with_calendar(calendar).value();
    // 1 March 2024 is a Friday, so two business days later is Tuesday 5 March. With a lag of zero,
    // a trade on Saturday 2 March settles that same Saturday: no roll to a business day is
    // applied.
    EXPECT_EQ(t2.settlement_date(day("2024-03-01")).value(), day("2024-03-05"));
    s.settlement_days = 0;
    EXPECT_EQ(FixedRateBond::try_from_static(s).value().settlement_date(day("2024-03-02")).value(), day("2024-03-02"));
}

TEST(FixedRateBondPricing, ExDividendCouponIsLeftOutButRedemptionIsNot) {
    bonds::BondStatic s = static_of("XXX", bonds::ExDivRule{10, bonds::ExDivDayType::Calendar});
    const FixedRateBond bond = FixedRateBond::try_from_static(s).value();
    const auto disc = testing::zero_curve(day("2024-06-01"), 0.03, 0.01);
    // With a ten-day rule the July coupon goes ex on 5 July. 10 July is therefore inside the ex
    // period, and 4 July, used below, is the last day that still includes the coupon.
    const Date inside = day("2024-07-10");
    const auto flows = bond.future_flows_per_100(inside);
    EXPECT_EQ(flows->size(), 10u);  // nine coupons after July and the redemption
    // Comparing addresses rather than contents shows that a repeated query at one settlement
    // returns the stored flows. A different settlement must get its own set, because flow times
    // are measured from settlement.
    EXPECT_EQ(bond.future_flows_per_100(inside).get(), flows.get());  // cached
    EXPECT_NE(bond.future_flows_per_100(day("2024-07-11")).get(), flows.get());
    const double dirty = bond.dirty_per_100_on(disc, nullptr, inside).value();
    const double cum = bond.dirty_per_100_on(disc, nullptr, day("2024-07-04")).value();
    // Losing the 2.5 coupon should lower the price by about that amount. The bound of 2.0 leaves
    // room for the six days of price drift between the two settlements.
    EXPECT_LT(dirty, cum - 2.0);
    // In the final period the redemption on the forgone date still counts.
    const Date last = day("2029-01-10");
    // One flow of 100 remains, discounted to maturity and rebased to settlement by dividing by the
    // discount factor there. If the forgone coupon were included, the price would be about 2.5
    // higher.
    EXPECT_NEAR(bond.dirty_per_100_on(disc, nullptr, last).value(),
                100.0 * disc.discount(day("2029-01-15")).value() / disc.discount(last).value(), 1e-10);
    // Settling before the curve's date is refused, naming both dates.
    const auto early = bond.dirty_per_100_on(disc, nullptr, day("2024-05-31"));
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().display(),
              "bond XS1: settlement 2024-05-31 is before the curve's reference date 2024-06-01");
}

// A gilt whose 22 January 2028 coupon falls on a Saturday and whose
// redemption falls on Sunday 22 July 2029: paid on the Mondays, accrued and
// timed for street yields on the coupon dates, as a twin on the calendar
// where every day is a business day.
TEST(FixedRateBondPricing, WeekendFlowsArePaidTheNextBusinessDay) {
    bonds::BondStatic s = static_of("GBP");
    s.issue = day("2025-07-22");
    s.maturity = day("2029-07-22");
    const FixedRateBond gilt = FixedRateBond::try_from_static(s).value();
    // Created from plain terms, the twin keeps its payments on the nominal dates. It gives the
    // reference for accrued and yield times, which must not move when a payment rolls to a Monday.
    const FixedRateBond twin = FixedRateBond::create("GBP", s.issue, s.maturity, 0.05, Frequency::SemiAnnual,
                                                     dcf("ACT/ACT.ICMA"), 100.0)
                                   .value();
    const auto& flows = gilt.compiled_cashflows();
    // Four years give eight coupons, and the redemption makes nine flows. Index 4 is the fifth
    // coupon, January 2028, and index 8 is the redemption.
    ASSERT_EQ(flows.size(), 9u);
    EXPECT_EQ(gilt.coupon_dates()[4], day("2028-01-22"));
    EXPECT_EQ(flows[4].date, day("2028-01-24"));
    EXPECT_EQ(flows[8].date, day("2029-07-23"));
    EXPECT_EQ(gilt.schedule(), twin.schedule());
    // The dates are one well before the weekend coupon, the Friday before it, and the Sunday
    // between its nominal date and its payment. The Sunday is the case where an entitlement judged
    // by payment date would give a different answer. Equality is exact since both bonds should
    // follow the same arithmetic.
    for (const char* settlement : {"2026-03-27", "2028-01-21", "2028-01-23"}) {
        const Date d = day(settlement);
        EXPECT_EQ(gilt.accrued_amount(d), twin.accrued_amount(d)) << settlement;
        const auto ours = gilt.future_flows_per_100(d);
        const auto nominal = twin.future_flows_per_100(d);
        ASSERT_EQ(ours->size(), nominal->size());
        for (std::size_t i = 0; i < ours->size(); ++i) {
            EXPECT_EQ((*ours)[i].time, (*nominal)[i].time) << settlement;
            EXPECT_EQ((*ours)[i].amount, (*nominal)[i].amount) << settlement;
        }
    }
    // Settling on the Sunday the buyer does not get the Saturday coupon,
    // though it is paid on the Monday; every flow is discounted to its Monday.
    const auto curve = testing::zero_curve(day("2028-01-21"), 0.04, 0.0);
    const Date sunday = day("2028-01-23");
    double expected = 0.0;
    // Starting at index 5 leaves out the January 2028 coupon even though its payment on the 24th
    // falls after the Sunday settlement. Entitlement follows the coupon date, while discounting
    // follows the payment date.
    for (std::size_t i = 5; i < flows.size(); ++i) expected += flows[i].amount.value() * curve.discount(flows[i].date).value();
    EXPECT_NEAR(gilt.dirty_per_100_on(curve, nullptr, sunday).value(),
                expected / curve.discount(sunday).value(), 1e-12);
    // Three coupons and the redemption remain, the same four flows that were summed above.
    EXPECT_EQ(gilt.flows_received(sunday).size(), 4u);
}

TEST(FixedRateBondPricing, CarryCurveFinancesCouponsBeforeSettlement) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2029-01-15", 0.05, Frequency::SemiAnnual);
    const auto disc = testing::zero_curve(day("2024-07-01"), 0.03, 0.01);
    const auto carry = testing::zero_curve(day("2024-07-01"), 0.05, 0.02);
    const Date settlement = day("2024-07-20");  // after the 15 July coupon
    // Passing the discount curve as its own carry curve must change nothing: the financed coupon
    // is added and removed at the same factor, and the rebasing to settlement uses the same curve.
    EXPECT_NEAR(bond.dirty_per_100_on(disc, &disc, settlement).value(),
                bond.dirty_per_100_on(disc, nullptr, settlement).value(), 1e-12);
    // The 15 July coupon, paid before settlement, is financed on the carry
    // curve and everything is rebased to settlement on it.
    double expected = 2.5 * (disc.discount(day("2024-07-15")).value() - carry.discount(day("2024-07-15")).value());
    for (const auto& flow : bond.compiled_cashflows()) {
        if (flow.date > settlement) expected += flow.amount.value() * disc.discount(flow.date).value();
    }
    expected /= carry.discount(settlement).value();
    EXPECT_NEAR(bond.dirty_per_100_on(disc, &carry, settlement).value(), expected, 1e-12);
    // npv counts only flows after the curve's date; a spread is overlaid.
    const auto on_coupon = testing::zero_curve(day("2024-07-15"), 0.03, 0.01);
    EXPECT_NEAR(bond.npv_with(on_coupon).value().value(),
                bond.dirty_per_100_on(on_coupon, nullptr, day("2024-07-15")).value(), 1e-10);
    EXPECT_LT(bond.with_spread(0.01).value().npv_with(on_coupon).value().value(), bond.npv_with(on_coupon).value().value());
}

TEST(FixedRateBondPricing, CarryCurveThatStartsAfterAFinancedCouponIsRefused) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2029-01-15", 0.05, Frequency::SemiAnnual);
    const auto disc = testing::zero_curve(day("2024-07-01"), 0.03, 0.01);
    // The 15 July coupon is paid between the discount curve's date and
    // settlement; a carry curve dated after it cannot finance it.
    const auto late_carry = testing::zero_curve(day("2024-07-16"), 0.05, 0.02);
    const Date settlement = day("2024-07-20");
    // A bond created from plain terms has no instrument id, so messages name it by currency,
    // coupon and maturity. The full text is compared, so it must carry both the date that could
    // not be read and the curve's own reference date.
    const std::string expected =
        "bond USD 5% 2029-01-15: the carry curve cannot be read at 2024-07-15: discount curve query: date "
        "2024-07-15 is before reference date 2024-07-16";
    const auto refused = bond.dirty_per_100_on(disc, &late_carry, settlement);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, BondError::Kind::CurveUnreadable);
    EXPECT_EQ(refused.error().display(), expected);
    // The forward clean price has to pass on the same refusal word for word, not replace it with
    // one of its own.
    EXPECT_EQ(bond.forward_clean_price_from(settlement, disc, &late_carry).error().display(),
              expected);
    // Dated on the coupon, it can.
    const auto on_coupon = testing::zero_curve(day("2024-07-15"), 0.05, 0.02);
    EXPECT_TRUE(bond.dirty_per_100_on(disc, &on_coupon, settlement).has_value());
}

TEST(BondFunctions, StreetYieldConventionsAndRoundTrips) {
    // A 5% semi-annual 30/360 bond at 100 on a coupon date.
    FixedRateBond bond = plain_bond("2024-01-15", "2029-01-15", 0.05, Frequency::SemiAnnual);
    const Date s = day("2024-07-15");
    // At par on a coupon date the yield equals the coupon rate, 5% compounded twice a year.
    EXPECT_NEAR(bf::street_yield(bond, s, 100.0).value(), 0.05, 1e-12);
    bonds::BondStatic de = static_of("EUR");
    de.day_count = dcf("30/360");
    de.yield_convention = bonds::YieldConvention::DeGovt;
    const FixedRateBond german = FixedRateBond::try_from_static(de).value();
    // The German convention compounds annually, so the same par bond yields 1.025² − 1 = 0.050625.
    // Moving to 3 September next tests the round trip with a broken first period.
    EXPECT_NEAR(bf::street_yield(german, s, 100.0).value(), 0.050625, 1e-12);
    const double dirty = 97.3;
    const double y = bf::street_yield(german, day("2024-09-03"), dirty).value();
    EXPECT_NEAR(bf::street_dirty_price(german, day("2024-09-03"), y).value(), dirty, 1e-8);
    for (Compounding c : {Compounding::Compounded, Compounding::Continuous, Compounding::Simple}) {
        // The price is built from a known yield and then inverted under the same compounding and
        // basis. Mixing clean with dirty between the two calls would shift the recovered yield.
        const double price = bf::price_from_yield(bond, 0.043, day("2024-09-03"), c, bonds::PriceBasis::Clean).value();
        EXPECT_NEAR(bf::yield_from_price(bond, price, day("2024-09-03"), c, bonds::PriceBasis::Clean).value(), 0.043,
                    1e-10);
    }
    // A zero-coupon bond priced 100 exp(-0.03 t) has a continuous yield of 3%.
    const FixedRateBond zero = plain_bond("2024-01-15", "2029-01-15", 0.0, Frequency::Annual, "ACT/365.FIXED");
    // The bond's day count is ACT/365.FIXED, so its time to maturity is the actual number of days
    // over 365, 1827 / 365, and not exactly 5. Using 5 would miss the 1e-11 tolerance.
    const double t = (day("2029-01-15") - day("2024-01-15")) / 365.0;
    EXPECT_NEAR(bf::ytm(zero, day("2024-01-15"), Compounding::Continuous, 100.0 * std::exp(-0.03 * t)).value(), 0.03,
                1e-11);
}

TEST(BondFunctions, SearchesReportUnreachableTargets) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2029-01-15", 0.05, Frequency::SemiAnnual);
    // A price of a million per 100 lies beyond what the search can reach. The message must give
    // the target and the reachable range, so the caller learns why there is no answer instead of
    // receiving a yield at the edge of the bracket.
    const auto too_high = bf::street_yield(bond, day("2024-03-01"), 1e6);
    ASSERT_FALSE(too_high.has_value());
    EXPECT_EQ(too_high.error().kind, BondError::Kind::Unreachable);
    EXPECT_NE(too_high.error().display().find("street yield target 1000000 is outside the reachable range ["),
              std::string::npos)
        << too_high.error().display();
    const auto disc = testing::zero_curve(day("2024-03-01"), 0.03, 0.01);
    const auto z = bf::z_spread(bond, 1e6, disc, day("2024-03-01"));
    ASSERT_FALSE(z.has_value());
    EXPECT_NE(z.error().display().find("of spreads in [-0.9, 0.9]"), std::string::npos) << z.error().display();
    EXPECT_FALSE(bf::ytm(bond, day("2024-03-01"), Compounding::Compounded, std::nan("")).has_value());
    // Nothing is paid after maturity: every measure that needs flows refuses.
    const Date after = day("2029-02-01");
    EXPECT_EQ(bf::ytm(bond, after, Compounding::Compounded, 0.0).error().kind, BondError::Kind::NoFlows);
    EXPECT_EQ(bf::modified_duration(bond, after, Compounding::Compounded, 0.04).error().kind,
              BondError::Kind::NoFlows);
    EXPECT_EQ(bf::bps(bond, after, Compounding::Compounded, 0.04).error().kind, BondError::Kind::NoFlows);
    EXPECT_EQ(bf::z_spread(bond, 0.0, disc, after).error().kind, BondError::Kind::NoFlows);
    // Settling a month before the curve's date gets its own error kind, so it is not confused with
    // a target that the search failed to reach.
    EXPECT_EQ(bf::z_spread(bond, 99.0, disc, day("2024-02-01")).error().kind, BondError::Kind::SettlesBeforeCurve);
}

// Every measure at a yield refuses one at which its compounding cannot
// discount the flows, and one whose discounting leaves the doubles.
TEST(BondFunctions, YieldsThatCannotDiscountAreRefusedByEveryMeasure) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2034-01-15", 0.05, Frequency::SemiAnnual);
    const Date s = day("2024-01-15");
    // Holds a yield, its compounding and the fragment of the message expected for it. Ten years of
    // half-year flows give times from 0.5 to 10, which decide where simple compounding first
    // fails.
    struct Case {
        double y;
        Compounding compounding;
        const char* text;
    };
    // For simple compounding the message names the first flow that fails. At −1 the flow at 0.5
    // still has a factor of 0.5, and the one at 1 reaches 0. At −0.3 the flow at 3 has 0.1, and
    // the one at 3.5 falls to −0.05. Just above −2 each period's factor is 2⁻⁵³, so 20 periods
    // need 2¹⁰⁶⁰, beyond the largest double.
    const Case cases[] = {
        {-2.0, Compounding::Compounded,
         "yield -2 (compounded 2 times a year) cannot discount: 1 + y/2 = 0 is not positive"},
        {-1e308, Compounding::Compounded,
         "yield -1e+308 (compounded 2 times a year) cannot discount: 1 + y/2 = -5e+307"},
        // Half a unit above -2, each of the 20 periods multiplies by 2^53.
        {std::nextafter(-2.0, 0.0), Compounding::Compounded,
         "(compounded 2 times a year) gives a price of inf, which is not a finite number"},
        {-1.0, Compounding::Simple,
         "yield -1 (simple) cannot discount the flow at t = 1: 1 + y·t = 0 is not positive"},
        {-0.3, Compounding::Simple, "yield -0.3 (simple) cannot discount the flow at t = 3.5: 1 + y·t = "},
        {-1e308, Compounding::Continuous, "yield -1e+308 (continuous) gives a price of inf"},
        {std::nan(""), Compounding::Continuous, "yield nan (continuous) is not a finite number"},
        {HUGE_VAL, Compounding::Compounded, "yield inf (compounded 2 times a year) is not a finite number"},
    };
    for (const Case& c : cases) {
        // All five measures run on the same yield and must give the same kind and text. A new
        // measure at a yield belongs in this list, so that it cannot return inf or nan where the
        // others refuse.
        const std::expected<double, BondError> results[] = {
            bf::price_from_yield(bond, c.y, s, c.compounding, bonds::PriceBasis::Clean),
            bf::modified_duration(bond, s, c.compounding, c.y),
            bf::macaulay_duration(bond, s, c.compounding, c.y),
            bf::convexity(bond, s, c.compounding, c.y),
            bf::bps(bond, s, c.compounding, c.y),
        };
        for (const auto& result : results) {
            ASSERT_FALSE(result.has_value()) << c.text;
            EXPECT_EQ(result.error().kind, BondError::Kind::YieldOutOfRange);
            // Searching backwards from position 0 matches at the very start or not at all, so this
            // checks that the message opens with the bond's name.
            EXPECT_EQ(result.error().display().rfind("bond USD 5% 2034-01-15: ", 0), 0u) << result.error().display();
            EXPECT_NE(result.error().display().find(c.text), std::string::npos) << result.error().display();
        }
    }
    // Near the edges, inside them, everything is finite.
    for (const auto& [y, compounding] : {std::pair{-1.9, Compounding::Compounded},
                                         std::pair{-0.09, Compounding::Simple},
                                         std::pair{-0.5, Compounding::Continuous}}) {
        EXPECT_TRUE(std::isfinite(bf::price_from_yield(bond, y, s, compounding, bonds::PriceBasis::Dirty).value()));
        EXPECT_TRUE(std::isfinite(bf::convexity(bond, s, compounding, y).value()));
    }
    // A price that underflows to 0 prices at 0 but has no duration.
    EXPECT_EQ(bf::price_from_yield(bond, 1e308, s, Compounding::Continuous, bonds::PriceBasis::Dirty).value(), 0.0);
    EXPECT_NE(bf::modified_duration(bond, s, Compounding::Continuous, 1e308).error().display().find(
                  "yield 1e+308 (continuous) discounts every flow to 0, so the price has no duration"),
              std::string::npos);
    // The street basis shares the check.
    EXPECT_EQ(bf::street_dirty_price(bond, s, -2.5).error().kind, BondError::Kind::YieldOutOfRange);
}

TEST(BondFunctions, SearchesLeaveAnOpenRecordingAsItWas) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2029-01-15", 0.05, Frequency::SemiAnnual);
    // A search evaluates the price many times, and none of that may land on a tape the caller is
    // recording. Both a search that succeeds and one that fails are run, because the active tape
    // must be restored on either exit. The slot count shows that nothing was added.
    with_recording_tape([&](Tape& tape) {
        const std::uint32_t before = tape.slot_count();
        EXPECT_TRUE(bf::street_yield(bond, day("2024-03-01"), 99.0).has_value());
        EXPECT_FALSE(bf::street_yield(bond, day("2024-03-01"), 1e9).has_value());
        EXPECT_EQ(active_tape_or_null(), &tape);
        EXPECT_EQ(tape.slot_count(), before);
    }).value();
}

TEST(BondFunctions, DurationAndConvexityMatchBumpedPrices) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2034-01-15", 0.045, Frequency::SemiAnnual, "ACT/ACT.ICMA");
    const Date s = day("2024-05-02");
    const double y = 0.041;
    const double h = 1e-5;
    // Uses the dirty price because duration and convexity are defined relative to the full amount
    // paid. The settlement falls inside a period, so accrued is not zero and a clean price would
    // give different ratios.
    auto price = [&](double yield) {
        return bf::price_from_yield(bond, yield, s, Compounding::Compounded, bonds::PriceBasis::Dirty).value();
    };
    const double p = price(y);
    // Modified duration is −P′/P and convexity is P″/P, here from central differences. The second
    // difference divides price rounding by h², so its tolerance is looser, 1e-5 relative against
    // 1e-7.
    const double first = (price(y + h) - price(y - h)) / (2 * h);
    const double second = (price(y + h) - 2 * p + price(y - h)) / (h * h);
    EXPECT_NEAR(bf::modified_duration(bond, s, Compounding::Compounded, y).value(), -first / p, 1e-7 * (-first / p));
    EXPECT_NEAR(bf::convexity(bond, s, Compounding::Compounded, y).value(), second / p, 1e-5 * (second / p));
}

TEST(BondFunctions, TurkishAndJapaneseSimpleYields) {
    const FixedRateBond bond = plain_bond("2024-01-15", "2026-01-15", 0.05, Frequency::SemiAnnual);
    // Inside the final period: simple 365-day interest on the final coupon and redemption.
    const Date inside = day("2025-07-16");
    const double clean = 99.5;
    const double dirty = clean + bond.accrued_amount(inside);
    EXPECT_NEAR(bf::turkish_simple_yield(bond, clean, inside).value(),
                (102.5 / dirty - 1.0) * 365.0 / (day("2026-01-15") - inside), 1e-14);
    // A day earlier than the final period's start two coupons are still due, and the measure falls
    // back to the compounded yield at the same dirty price.
    const Date before = day("2025-07-14");
    EXPECT_NEAR(bf::turkish_simple_yield(bond, clean, before).value(),
                bf::ytm(bond, before, Compounding::Compounded, clean + bond.accrued_amount(before)).value(), 1e-15);
    // At a clean price of 100 there is no gain or loss to redemption to spread over the remaining
    // life, so the yield is just the coupon over the price, whatever the settlement date.
    EXPECT_NEAR(bf::simple_yield(bond, 100.0, day("2024-03-01")).value(), 0.05, 1e-15);
}

}  // namespace
}  // namespace zadezozad::instruments

#include "curves/repo_spread_quotes.hpp"

namespace zadezozad::instruments {
namespace {

TEST(FixedRateBondRisk, RecordedPriceAndRepoQuoteRowsMatchBumps) {
    const FixedRateBond bond =
        plain_bond("2024-01-15", "2034-01-15", 0.045, Frequency::SemiAnnual, "ACT/ACT.ICMA").with_spread(0.004).value();
    const Date reference = day("2025-03-03");
    const Date settlement = day("2025-03-05");
    const auto zeros = testing::zero_pillars(reference, 0.03, 0.012, 16);
    // Both sides of the check price through this one function: the recorded run uses the active
    // result, the bumped run its plain value. A mismatch therefore points at the derivatives and
    // not at two different pricing paths.
    auto price = [&](const curves::PiecewiseDiscountCurve& disc) {
        return bond.dirty_price_with_carry_ad(disc, nullptr, settlement).value();
    };
    testing::expect_rows_match(testing::recorded_zero_deltas(reference, zeros, price),
                               testing::bumped_zero_deltas(reference, zeros, [&](const auto& c) { return price(c).value(); }));

    // Repo quotes carry the price from the curve date to a later settlement.
    const auto disc = testing::zero_curve(reference, 0.03, 0.012);
    const std::vector<std::pair<Date, double>> quotes{{day("2025-04-03"), 0.004}, {day("2025-09-03"), 0.0055}};
    // The forward date lies between the two repo quotes and past the 15 July coupon. Pricing thus
    // reads the repo curve both to finance that coupon and to rebase to settlement.
    const Date forward = day("2025-08-01");  // after the July coupon
    auto curve_of = [&](const std::vector<std::pair<Date, double>>& q) {
        return curves::repo_curve_from_spread_quotes(reference, q, curves::RepoQuoteInterp::SimpleAct360).value();
    };
    const std::vector<double> rows = with_recording_tape([&](Tape& tape) {
                                         // Works on its own clone, whose pillars are registered as
                                         // inputs before pricing, as operations recorded earlier
                                         // would not depend on them. The discount curve is not
                                         // registered, so the rows hold sensitivities to the repo
                                         // quotes. Contributions are read after the sweep, and
                                         // their values are copied out as plain doubles for use
                                         // once recording has ended.
                                         curves::CurveBox repo = curve_of(quotes)->clone_box();
                                         repo->register_pillars_as_inputs();
                                         ActiveReal p = bond.dirty_per_100_from_ad(disc, repo.get(), forward)
                                                            .value();
                                         seed_and_sweep(tape, p);
                                         std::vector<double> out;
                                         const curves::RiskRows contributions = repo->risk_contributions(tape);
                                         for (const auto& row : *contributions) out.push_back(row.value);
                                         return out;
                                     }).value();
    std::vector<double> bumped;
    // Each quote moves 1e-6 up and down while the other stays put, and the curve is rebuilt from
    // quotes each time. The divisor is the full 2e-6 between the two, which gives a slope per unit
    // of spread, in quote order.
    for (std::size_t k = 0; k < quotes.size(); ++k) {
        auto up = quotes;
        auto down = quotes;
        up[k].second += 1e-6;
        down[k].second -= 1e-6;
        bumped.push_back((bond.dirty_per_100_on(disc, curve_of(up).get(), forward).value() -
                          bond.dirty_per_100_on(disc, curve_of(down).get(), forward).value()) /
                         2e-6);
    }
    testing::expect_rows_match(rows, bumped);
}

}  // namespace
}  // namespace zadezozad::instruments

namespace zadezozad::instruments {
namespace {

// The Thai BMA mode times a semi-annual bond's flows Z/365, Z/365 + 0.5, ...
// and the last at the final period's days / 365 past the one before, every
// coupon but the last a full half coupon (the first period here is short).
TEST(FixedRateBondYieldFlows, ThaiBmaModeTimesFlowsByDaysAndPaysFullCoupons) {
    const FixedRateBond bond = plain_bond("2024-03-01", "2027-01-15", 0.05, Frequency::SemiAnnual, "ACT/365.FIXED")
                                   .with_calc_mode(bonds::BondCalcMode::thai_bma());
    const Date settlement = day("2024-04-01");
    const auto& flows = *bond.future_flows_per_100(settlement);
    // From 1 April to 15 July 2024 is 105 days, so the first flow is at about 0.2877. The final
    // period has 184 days, or 0.5041, which puts the last flow at about 2.7918, slightly later
    // than a plain half-year step would.
    const double z = (day("2024-07-15") - settlement) / 365.0;
    const double last_period = (day("2027-01-15") - day("2026-07-15")) / 365.0;
    ASSERT_EQ(flows.size(), 7u);  // six coupons and the redemption
    for (std::size_t q = 0; q < 5; ++q) {
        EXPECT_NEAR(flows[q].time, z + 0.5 * q, 1e-15) << q;
        // The first of these covers a short period and would be 1.863 if prorated, yet it must be
        // exactly 2.5 in this mode.
        EXPECT_EQ(flows[q].amount, 2.5) << q;
    }
    EXPECT_NEAR(flows[5].time, z + 0.5 * 4 + last_period, 1e-15);
    EXPECT_NEAR(flows[5].amount, 5.0 * 184.0 / 365.0, 1e-13);  // the last coupon keeps its own amount
    EXPECT_EQ(flows[6].time, flows[5].time);
    // The first compiled coupon stays prorated over the short first period.
    EXPECT_NEAR(bond.compiled_cashflows()[0].amount.value(), 5.0 * 136.0 / 365.0, 1e-13);
}

}  // namespace
}  // namespace zadezozad::instruments
