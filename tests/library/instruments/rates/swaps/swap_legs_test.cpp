#include <gtest/gtest.h>

#include <cmath>

#include "../rate_test_support.hpp"
#include "cashflows/ibor_leg.hpp"
#include "core/recording_tape.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"
#include "market/fixing_store.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

const Date kToday = day("2025-03-12");

std::vector<Date> every_months(Date start, int months, int count) {
    std::vector<Date> out;
    for (int k = 0; k <= count; ++k) out.push_back(start.add_months(months * k).value());
    return out;
}

SwapLegs irs(std::optional<double> rate, SwapSide side, Date start = day("2025-03-14"), int years = 10) {
    return SwapLegs::create(every_months(start, 12, years), every_months(start, 6, 2 * years), dcf("30/360"),
                            dcf("ACT/360"), rate, side, std::nullopt, 1e6, ibor("EUR-EURIBOR-6M"))
        .value();
}

SwapLegs ois(std::optional<double> rate, SwapSide side, Date start = day("2025-03-14"), int years = 10) {
    const cashflows::DateLag lag{calendars::lookup::lookup("USNY").value(), 2,
                                 time::BusinessDayConvention::Following, cashflows::LagUnit::BusinessDays};
    return SwapLegs::create(every_months(start, 12, years), every_months(start, 12, years), dcf("ACT/360"),
                            dcf("ACT/360"), rate, side, lag, 1e6, overnight("USD-SOFR"))
        .value();
}

struct Curves {
    curves::PiecewiseDiscountCurve disc = zero_curve(kToday, 0.03, 0.01);
    curves::PiecewiseDiscountCurve proj = zero_curve(kToday, 0.032, 0.012);
};

TEST(SwapLegs, PayerAndReceiverMirrorEachOtherAndShareParMeasures) {
    const Curves c;
    for (const auto& make : {irs, ois}) {
        const SwapLegs payer = make(0.031, SwapSide::Payer, day("2025-03-14"), 10);
        const SwapLegs receiver = make(0.031, SwapSide::Receiver, day("2025-03-14"), 10);
        EXPECT_EQ(payer.npv(c.disc, &c.proj, nullptr)->value(), -receiver.npv(c.disc, &c.proj, nullptr)->value());
        EXPECT_EQ(payer.par_rate(c.disc, &c.proj, nullptr)->value(),
                  receiver.par_rate(c.disc, &c.proj, nullptr)->value());
        EXPECT_EQ(payer.par_spread(c.disc, &c.proj, nullptr)->value(),
                  receiver.par_spread(c.disc, &c.proj, nullptr)->value());
    }
}

// Spot and eighteen months seasoned: the par spread spreads over the coupons the value counts.
TEST(SwapLegs, ParStrikesValueZeroAndTheParSpreadZeroesTheValue) {
    using Make = SwapLegs (*)(std::optional<double>, SwapSide, Date, int);
    const Date seasoned = day("2026-09-16");
    for (const auto& [today, make] : {std::pair<Date, Make>{kToday, irs}, std::pair<Date, Make>{kToday, ois},
                                      std::pair<Date, Make>{seasoned, irs}, std::pair<Date, Make>{seasoned, ois}}) {
        const Curves c{zero_curve(today, 0.03, 0.01), zero_curve(today, 0.032, 0.012)};
        const SwapLegs struck = make(0.025, SwapSide::Payer, day("2025-03-14"), 10);
        const double par = struck.par_rate(c.disc, &c.proj, nullptr)->value();
        EXPECT_NEAR(struck.with_fixed_rate(par).npv(c.disc, &c.proj, nullptr)->value(), 0.0, 1e-12 * 1e6);
        const SwapLegs at_par = struck.with_fixed_rate(std::nullopt);
        EXPECT_NEAR(at_par.npv(c.disc, &c.proj, nullptr)->value(), 0.0, 1e-12 * 1e6);
        EXPECT_NEAR(at_par.par_spread(c.disc, &c.proj, nullptr)->value(), 0.0, 1e-16);
        // The spread added to every floating coupon makes the struck swap worth zero.
        const double spread = struck.par_spread(c.disc, &c.proj, nullptr)->value();
        std::visit(
            [&](auto leg) {
                leg.terms.spread = cashflows::SpreadSchedule::constant(spread);
                ASSERT_TRUE(leg.rebuild());
                const double floating = leg.npv(c.disc, &c.proj, nullptr).value();
                EXPECT_NEAR(floating - 0.025 * struck.annuity(c.disc).value(), 0.0, 1e-12 * 1e6);
            },
            struck.floating().leg());
    }
}

TEST(SwapLegs, WithoutProjectionTheFloatingLegProjectsOffDiscount) {
    const Curves c;
    const SwapLegs swap = irs(0.03, SwapSide::Payer);
    EXPECT_EQ(swap.npv(c.disc, nullptr, nullptr)->value(), swap.npv(c.disc, &c.disc, nullptr)->value());
    EXPECT_NE(swap.npv(c.disc, nullptr, nullptr)->value(), swap.npv(c.disc, &c.proj, nullptr)->value());
    // A stand-alone leg on resolved inputs values as the swap's floating leg.
    const market::FixingStore none;
    const market::PricingInputs single{std::nullopt, nullptr, c.disc, nullptr, none};
    EXPECT_EQ(swap.floating().coupons().npv_with(single).value(), swap.floating().npv(c.disc, nullptr, &none).value());
}

TEST(SwapLegs, ReportedFixingLagsAreBoundedBeforeAnyDateIsStepped) {
    const Curves c;
    const cashflows::FixingSpec far{calendars::lookup::lookup("EUTA").value(), -1'000'000,
                                    cashflows::ResetBasis::AccrualStart};
    EXPECT_EQ(irs(0.03, SwapSide::Payer).cashflow_details(c.disc, &c.proj, far).error().display(),
              "swap: fixing lag of -1000000 business days is out of range: at most 2600");
}

// Eighteen months into a ten-year swap: the value counts unpaid periods only,
// the flows and records list every period.
TEST(SwapLegs, SeasonedSwapsListEveryPeriodAndValueTheUnpaidOnes) {
    const Date today = day("2026-09-16");
    const auto disc = zero_curve(today, 0.03, 0.01);
    const SwapLegs swap = irs(0.03, SwapSide::Receiver);
    const auto flows = swap.cashflows(disc, nullptr).value();
    EXPECT_EQ(flows.size(), 10u + 20u);
    for (std::size_t k = 1; k < flows.size(); ++k) EXPECT_LE(flows[k - 1].date, flows[k].date);
    // On a common date the fixed flow comes first: received (+) by a receiver.
    const std::size_t last = flows.size() - 1;
    EXPECT_EQ(flows[last - 1].date, flows[last].date);
    EXPECT_GT(flows[last - 1].amount.value(), 0.0);
    EXPECT_LT(flows[last].amount.value(), 0.0);
    const auto rows = swap.cashflow_details(disc, nullptr, std::nullopt).value();
    ASSERT_EQ(rows.size(), 30u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.discount_factor.has_value(), row.pay_date > today);
        EXPECT_EQ(row.pv.has_value(), row.pay_date > today);
    }
    EXPECT_EQ(rows[last - 1].leg, cashflows::DetailLeg::Fixed);
    EXPECT_EQ(rows[last].leg, cashflows::DetailLeg::Float);
    // Paid periods contribute nothing: the value is the sum of the unpaid present values.
    double unpaid = 0.0;
    for (const auto& row : rows) unpaid += row.pv.value_or(0.0);
    EXPECT_NEAR(swap.npv(disc, nullptr, nullptr)->value(), unpaid, 1e-8);
}

TEST(SwapLegs, FixingDatesAreTheIndexLagBeforeEachAccrualStart) {
    const Curves c;
    const VanillaSwap vanilla(irs(0.03, SwapSide::Payer), "EUR", ibor("EUR-EURIBOR-6M"), day("2025-03-14"),
                              day("2035-03-14"));
    const auto fixings = vanilla.float_fixing_dates();
    ASSERT_EQ(fixings.size(), 20u);
    const auto rows = vanilla.cashflow_details(c.disc, &c.proj).value();
    std::vector<Date> reported;
    for (const auto& row : rows) {
        if (row.leg == cashflows::DetailLeg::Float) reported.push_back(*row.fixing_date);
    }
    EXPECT_EQ(reported, fixings);
    EXPECT_EQ(fixings.front(), day("2025-03-12"));
    const OvernightIndexedSwap overnight_swap(ois(0.03, SwapSide::Payer), "USD", overnight("USD-SOFR"),
                                              day("2025-03-14"), day("2035-03-14"));
    EXPECT_TRUE(overnight_swap.float_fixing_dates().empty());
    const auto overnight_rows = overnight_swap.cashflow_details(c.disc, &c.proj).value();
    for (const auto& row : overnight_rows) EXPECT_FALSE(row.fixing_date);
}

// Every fixed period paid: no annuity is left to solve a par rate over.
TEST(SwapLegs, ZeroAnnuityIsAnErrorNamingTheSwap) {
    const Date today = day("2027-03-20");
    const auto disc = zero_curve(today, 0.03, 0.01);
    OvernightIndexedSwap swap(ois(std::nullopt, SwapSide::Payer, day("2025-03-14"), 2), "USD", overnight("USD-SOFR"),
                              day("2025-03-14"), day("2027-03-14"));
    swap.id = "T-7";
    const std::string text = "swap T-7 has no fixed period left to pay: its annuity is zero, so it has no par rate";
    EXPECT_EQ(swap.par_rate(disc).error().display(), text);
    EXPECT_EQ(swap.npv(disc).error().display(), text);
    EXPECT_EQ(swap.par_spread(disc).error().display(), text);
    swap.id.reset();
    EXPECT_EQ(swap.par_rate(disc).error().display(),
              "SOFR swap 2025-03-14 to 2027-03-14 has no fixed period left to pay: its annuity is zero, so it has "
              "no par rate");
    // Struck, the matured swap simply counts nothing.
    swap.legs = swap.legs.with_fixed_rate(0.03);
    EXPECT_EQ(swap.npv(disc)->value(), 0.0);
}

TEST(SwapLegs, RefusesTermsALegCannotCarry) {
    const auto single = dates({"2025-03-14"});
    const auto two = dates({"2025-03-14", "2026-03-16"});
    const SwapIndex index = ibor("EUR-EURIBOR-6M");
    auto make = [&](const std::vector<Date>& fixed, const std::vector<Date>& floating, double notional,
                    std::optional<double> rate) {
        return SwapLegs::create(fixed, floating, dcf("30/360"), dcf("ACT/360"), rate, SwapSide::Payer, std::nullopt,
                                notional, index);
    };
    EXPECT_EQ(make(single, two, 1.0, 0.01).error().kind, InstrumentError::Kind::Leg);
    EXPECT_EQ(make(two, {}, 1.0, 0.01).error().kind, InstrumentError::Kind::Leg);
    EXPECT_EQ(make(two, two, NAN, 0.01).error().display(), "swap: notional nan is not finite");
    EXPECT_EQ(make(two, two, 1.0, INFINITY).error().display(), "swap: fixed rate inf is not finite");
    EXPECT_TRUE(make(two, two, 0.0, -0.01));
}

// A finite notional near the largest double overflows the legs: the answer is
// an error naming it, never an infinity or the NaN of infinity over infinity.
TEST(SwapLegs, NotionalsThatOverflowTheLegsAreRefused) {
    const Curves c;
    for (std::optional<double> rate : {std::optional<double>(), std::optional<double>(1e5)}) {
        auto legs = SwapLegs::create(every_months(day("2025-03-14"), 12, 30), every_months(day("2025-03-14"), 6, 60),
                                     dcf("30/360"), dcf("ACT/360"), rate, SwapSide::Payer, std::nullopt, 1e308,
                                     ibor("EUR-EURIBOR-6M"))
                        .value();
        const std::string text = "swap: notional 1e+308 overflows its valuation";
        EXPECT_EQ(legs.npv(c.disc, &c.proj, nullptr).error().display(), text);
        EXPECT_EQ(legs.par_spread(c.disc, &c.proj, nullptr).error().display(), text);
        EXPECT_EQ(legs.par_rate(c.disc, &c.proj, nullptr).error().display(), text);
    }
}

TEST(SwapLegs, CurveSensitivitiesMatchBumpedZeroRates) {
    const auto zeros = zero_pillars(kToday, 0.03, 0.01, 30);
    const auto disc = zero_curve(kToday, zeros);
    for (const auto& make : {irs, ois}) {
        const SwapLegs payer = make(0.034, SwapSide::Payer, day("2025-03-14"), 10);
        const auto rows = payer.npv_curve_sensitivities(disc).value();
        ASSERT_EQ(rows.size(), 30u);
        std::vector<double> values;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k].first, zeros[k].first);
            values.push_back(rows[k].second);
        }
        expect_rows_match(values, bumped_zero_deltas(kToday, zeros, [&](const auto& curve) {
                              return payer.npv(curve, nullptr, nullptr)->value();
                          }));
        const auto receiver =
            make(0.034, SwapSide::Receiver, day("2025-03-14"), 10).npv_curve_sensitivities(disc).value();
        for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(receiver[k].second, -rows[k].second);
        // Par-struck: the swap struck at today's par rate, not the par-rate function.
        const double par = payer.par_rate(disc, &disc, nullptr)->value();
        const auto at_par = payer.with_fixed_rate(std::nullopt).npv_curve_sensitivities(disc).value();
        const auto struck = payer.with_fixed_rate(par).npv_curve_sensitivities(disc).value();
        EXPECT_EQ(at_par, struck);
        EXPECT_TRUE(std::any_of(at_par.begin(), at_par.end(), [](const auto& row) { return row.second != 0.0; }));
    }
}

TEST(SwapLegs, SensitivitiesRefuseToNestAndLeaveTheTapeAsItWas) {
    const auto disc = zero_curve(kToday, 0.03, 0.01);
    const SwapLegs swap = irs(0.03, SwapSide::Payer);
    auto nested = with_recording_tape([&](Tape& tape) {
        const auto slots = tape.slot_count();
        auto refused = swap.npv_curve_sensitivities(disc);
        EXPECT_EQ(tape.slot_count(), slots);
        return refused;
    });
    EXPECT_EQ(nested->error().display(),
              "with_recording_tape: a recording is already open on this thread — recordings do not nest");
    Tape other;
    ASSERT_TRUE(activate_tape(other));
    EXPECT_EQ(swap.npv_curve_sensitivities(disc).error().display(), "A tape is already active on this thread");
    deactivate_tape(other);
    EXPECT_EQ(active_tape_or_null(), nullptr);
    EXPECT_TRUE(swap.npv_curve_sensitivities(disc));
    EXPECT_EQ(active_tape_or_null(), nullptr);
}

}  // namespace
}  // namespace zadezozad::instruments
