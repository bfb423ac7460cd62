// CDS contracts, legs and credit measures on explicit curves: the edge cases
// of the standard terms, the segment integrals and the recording rules. The
// reference-model comparisons run from Python beside QuantLib.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "instruments/credit/cds/cds_legs.hpp"
#include "instruments/credit/cds/cds_measures.hpp"
#include "instruments/credit/cds/survival_bootstrap.hpp"
#include "instruments/credit/tranche/cdo_tranche.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/calendars/weekends_only.hpp"
#include "statics/templates/credit_templates.hpp"

namespace zadezozad::instruments::credit {
namespace {

Date day(std::string_view text) { return Date::parse(text).value(); }

const Date kToday = day("2026-03-12");

CdsStatic contract(double spread = 0.01, std::uint32_t years = 5) {
    return CdsStatic::standard_isda(kToday, "X", "USD", SwapSide::Payer, years, 1e7, spread, std::nullopt).value();
}

curves::FlatForwardCurve flat_rate(double r, Date ref = kToday) { return curves::FlatForwardCurve::continuous(ref, r).value(); }
curves::FlatHazardCurve flat_hazard(double h, Date ref = kToday) { return curves::FlatHazardCurve::create(ref, h).value(); }

TEST(CdsTerms, RefusesWhatCannotBeAContract) {
    EXPECT_EQ(CdsStatic::standard_isda(kToday, "X", "USD", SwapSide::Payer, 0, 1.0, 0.01, std::nullopt).error().text,
              "cds_standard_maturity: tenor_years must be > 0");
    // 12 x n beyond the date range, and a count whose month total overflows 32 bits.
    EXPECT_FALSE(CdsStatic::standard_isda(kToday, "X", "USD", SwapSide::Payer, 9000, 1.0, 0.01, std::nullopt));
    EXPECT_FALSE(cds_maturity(kToday, 0xFFFFFFFFu));
    EXPECT_EQ(CdsStatic::standard_isda(kToday, "X", "USD", SwapSide::Payer, 5, 1.0, 0.01, 1.0).error().text,
              "recovery rate 1 outside [0, 1)");
    EXPECT_EQ(unit_cds_maturing(kToday, day("2026-03-13"), 0.01).error().text,
              "CDS maturity 2026-03-13 is not after its effective date 2026-03-13");
    EXPECT_EQ(CdsStatic::standard_isda(kToday, "X", "USD", SwapSide::Payer, 5, NAN, 0.01, std::nullopt).error().text,
              "notional NaN is not finite");
    // The unit contract of a quote and the booked contract share every date.
    const CdsStatic unit = unit_cds_maturing(kToday, contract().maturity_date, 0.01).value();
    EXPECT_EQ(unit.premium_schedule, contract().premium_schedule);
    EXPECT_EQ(unit.effective_date, contract().effective_date);
}

TEST(CdsTerms, AccrualStartsOnTheLastCouponPaidByTheStepInDate) {
    // Traded Friday 19 June 2026: the step-in date is Saturday the 20th, whose coupon is paid on Monday the
    // 22nd, after it, so the first period accrues from 20 March and pays on the 22nd.
    const auto cds = CdsStatic::standard_isda(day("2026-06-19"), "X", "USD", SwapSide::Payer, 4, 1e7, 0.05,
                                              std::nullopt)
                         .value();
    EXPECT_EQ(cds.effective_date, day("2026-06-20"));
    ASSERT_GE(cds.premium_schedule.size(), 2u);
    EXPECT_EQ(cds.premium_schedule[0], day("2026-03-20"));
    EXPECT_EQ(cds.premium_schedule[1], day("2026-06-22"));
    // 20 March to the step-in date: 92 days rebated, with the upfront three weekdays after the trade.
    const auto settlement = pending_settlement(cds, cds.trade_date);
    ASSERT_TRUE(settlement);
    EXPECT_NEAR(settlement->rebate, 92.0 / 360.0, 1e-15);
    EXPECT_EQ(settlement->date, day("2026-06-24"));
    // Paid on that day: nothing is pending from then on.
    EXPECT_TRUE(pending_settlement(cds, day("2026-06-23")));
    EXPECT_FALSE(pending_settlement(cds, day("2026-06-24")));
    // The last period counts its end date; the unadjusted maturity's coupon is paid on a weekday.
    const Date maturity = cds.maturity_date;
    EXPECT_NEAR(cds.accrual_fraction(day("2030-03-20"), maturity, true),
                cds.accrual_fraction(day("2030-03-20"), maturity, false) + 1.0 / 360.0, 1e-15);
    EXPECT_FALSE(cds.payment_date(maturity).is_weekend());
}

TEST(CdsTerms, AQuoteOnASeasonedContractRebatesFromTheLastCouponPaidByTheStepInDate) {
    // The contract above, quoted once its own cash has settled: coupons fall on 21 September and
    // 21 December 2026 (the 20ths are Sundays), then 22 March 2027.
    const auto cds = CdsStatic::standard_isda(day("2026-06-19"), "X", "USD", SwapSide::Payer, 4, 1e7, 0.05,
                                              std::nullopt)
                         .value();
    struct Case {
        const char* valuation;
        double days;  // accrued from the period start to the step-in date
    };
    for (const Case& c : {Case{"2026-12-19", 90.0},    // Saturday: the 21 December coupon is still to be paid
                          Case{"2026-12-20", 0.0},     // the step-in date is the coupon's own day
                          Case{"2026-12-21", 1.0},     // paid on the valuation date
                          Case{"2027-02-01", 43.0}}) {
        const auto settlement = quote_settlement(cds, day(c.valuation));
        ASSERT_TRUE(settlement.has_value()) << c.valuation;
        EXPECT_NEAR(settlement->rebate, c.days / 360.0, 1e-15) << c.valuation;
    }
}

TEST(CdsTerms, CashSettlesThreeBusinessDaysAfterTheTradeOnTheContractsCalendar) {
    // Traded Thursday 2 April 2026: three weekdays later is Tuesday the 7th; on TARGET, closed on Good Friday
    // and Easter Monday, it is Thursday the 9th, and the upfront is discounted two days longer.
    CdsStatic cds = CdsStatic::standard_isda(day("2026-04-02"), "X", "USD", SwapSide::Payer, 5, 1e7, 0.01, 0.4).value();
    cds.upfront = 0.05;
    EXPECT_EQ(cds.cash_settlement_date, day("2026-04-07"));
    const auto disc = flat_rate(0.05, day("2026-04-02"));
    const auto surv = flat_hazard(0.02, day("2026-04-02"));
    const double weekdays = cds_npv(cds, disc, surv, std::nullopt).value().value();
    ASSERT_TRUE(cds.settle_on(calendars::lookup::center("EUTA")).has_value());
    EXPECT_EQ(cds.cash_settlement_date, day("2026-04-09"));
    const double target = cds_npv(cds, disc, surv, std::nullopt).value().value();
    const double settled = 0.05 * 1e7 - (0.01 * 1e7 * 14.0 / 360.0);  // upfront less the rebate since 20 March
    EXPECT_NEAR(target - weekdays, settled * (std::exp(-0.05 * 5.0 / 365.0) - std::exp(-0.05 * 7.0 / 365.0)), 1e-6);
}

TEST(CdsTerms, APaymentLagPaysBusinessDaysAfterTheAccrualEnd) {
    CdsStatic lagged = contract();
    EXPECT_EQ(lagged.payment_date(day("2026-06-19")), day("2026-06-19"));
    lagged.payment_lag = cashflows::DateLag{std::make_shared<const calendars::WeekendsOnly>(), 2,
                                            time::BusinessDayConvention::Following, cashflows::LagUnit::BusinessDays};
    // Friday plus two business days is the Tuesday after.
    EXPECT_EQ(lagged.payment_date(day("2026-06-19")), day("2026-06-23"));
    // Paid later on a positive rate, the premium leg is worth less.
    const auto disc = flat_rate(0.05);
    const auto surv = flat_hazard(0.02);
    EXPECT_LT(cds_legs(lagged, disc, surv, 0.4).value().premium.value(),
              cds_legs(contract(), disc, surv, 0.4).value().premium.value());
}

TEST(CdsTerms, ATermChangedAfterTheBuildIsValuedOnItsOwnGrid) {
    // The periods compiled at the build serve the contract only while its terms are those it was built
    // with; each change below is valued as the same contract compiled afresh, and moves the value.
    const auto disc = flat_rate(0.05);
    const auto surv = flat_hazard(0.02);
    const CdsStatic built = contract(0.01, 3);
    const double original = cds_legs(built, disc, surv, 0.4).value().buyer_pv().value();
    const std::vector<std::function<void(CdsStatic&)>> changes = {
        [](CdsStatic& c) {
            c.payment_lag = cashflows::DateLag{std::make_shared<const calendars::WeekendsOnly>(), 3,
                                               time::BusinessDayConvention::Following, cashflows::LagUnit::BusinessDays};
        },
        [](CdsStatic& c) { c.premium_schedule.pop_back(); c.maturity_date = c.premium_schedule.back(); },
        [](CdsStatic& c) { c.premium_day_count = time::DayCountFraction::Act365Fixed; },
        [](CdsStatic& c) { c.accrual_on_default = AccrualOnDefault::HalfPeriod; },
        [](CdsStatic& c) { c.effective_date = day("2026-04-20"); },
    };
    for (std::size_t k = 0; k < changes.size(); ++k) {
        CdsStatic changed = built;
        changes[k](changed);
        CdsStatic fresh = changed;
        fresh.compile_grid();
        CdsStatic bare = changed;
        bare.grid.reset();
        const double value = cds_legs(changed, disc, surv, 0.4).value().buyer_pv().value();
        EXPECT_EQ(value, cds_legs(fresh, disc, surv, 0.4).value().buyer_pv().value()) << k;
        EXPECT_EQ(value, cds_legs(bare, disc, surv, 0.4).value().buyer_pv().value()) << k;
        EXPECT_GT(std::fabs(value - original), 1.0) << k;
    }
}

TEST(CdsLegs, SeriesAndExactSegmentIntegralsAgreeAcrossTheSwitch) {
    // Either side of |x| = 0.1 the series and the exact forms give the same kernels and derivatives.
    for (const double x : {0.1, -0.1}) {
        const SegmentKernels below = segment_kernels(x * (1.0 - 1e-12));
        const SegmentKernels above = segment_kernels(x * (1.0 + 1e-12));
        EXPECT_NEAR(below.g, above.g, 3e-13) << x;
        EXPECT_NEAR(below.q, above.q, 3e-13) << x;
        EXPECT_NEAR(below.dg, above.dg, 1e-12) << x;
        EXPECT_NEAR(below.dq, above.dq, 1e-12) << x;
    }
    // Small x against the closed forms in long double, whose cancellation here costs under 1e-13.
    for (const long double x : {3e-3L, -0.05L}) {
        const long double e = std::exp(-x);
        const SegmentKernels k = segment_kernels(static_cast<double>(x));
        EXPECT_NEAR(k.g, static_cast<double>((1.0L - e) / x), 1e-12) << static_cast<double>(x);
        EXPECT_NEAR(k.q, static_cast<double>((1.0L - (1.0L + x) * e) / (x * x)), 1e-12) << static_cast<double>(x);
    }
    const SegmentKernels zero = segment_kernels(0.0);
    EXPECT_EQ(zero.g, 1.0);
    EXPECT_EQ(zero.q, 0.5);
}

TEST(CdsLegs, ZeroHazardLeavesOnlyThePremium) {
    const CdsStatic cds = contract(0.02);
    const auto disc = flat_rate(0.03);
    const CdsLegs legs = cds_legs(cds, disc, flat_hazard(0.0), 0.4).value();
    EXPECT_EQ(legs.protection.value(), 0.0);
    EXPECT_EQ(legs.accrual.value(), 0.0);
    double annuity = 0.0;
    for_each_counted_period(cds, kToday, [&](const PremiumPeriod& p) {
        annuity += 1e7 * p.fraction * disc.discount(p.payment).value();
    });
    EXPECT_NEAR(legs.premium.value(), 0.02 * annuity, 1e-8);
}

TEST(CdsLegs, AccrualModesAndSeasoning) {
    CdsStatic cds = contract(0.05);
    const auto disc = flat_rate(0.02);
    const auto curve = flat_hazard(0.04);
    const double exact = cds_legs(cds, disc, curve, 0.4).value().accrual.value();
    cds.accrual_on_default = AccrualOnDefault::HalfPeriod;
    const double half = cds_legs(cds, disc, curve, 0.4).value().accrual.value();
    EXPECT_NEAR(half / exact, 1.0, 0.05);  // segments start on premium dates: both integrate the same accrual
    cds.accrual_on_default = AccrualOnDefault::None;
    EXPECT_EQ(cds_legs(cds, disc, curve, 0.4).value().accrual.value(), 0.0);
    // Past its maturity a contract has nothing left: no premium, no protection.
    const Date later = day("2032-01-05");
    const CdsLegs dead = cds_legs(contract(), flat_rate(0.02, later), flat_hazard(0.04, later), 0.4).value();
    EXPECT_EQ(dead.premium.value(), 0.0);
    EXPECT_EQ(dead.protection.value(), 0.0);
}

TEST(CdsLegs, ACurveNodeSplitsTheSegmentItFallsIn) {
    // A two-piece curve with the same hazard on both pieces values exactly as the flat curve: the accrual at
    // default counts elapsed time from the start of its accrual period, not from the node.
    const Date node = day("2027-05-07");
    const auto split = curves::IsdaSurvivalCurve::create(kToday, std::vector<double>{0.03, 0.03},
                                                         {node, day("2040-01-01")})
                           .value();
    const auto disc = flat_rate(0.02);
    const CdsLegs a = cds_legs(contract(), disc, split, 0.4).value();
    const CdsLegs b = cds_legs(contract(), disc, flat_hazard(0.03), 0.4).value();
    EXPECT_NEAR(a.protection.value(), b.protection.value(), 1e-7);
    EXPECT_NEAR(a.accrual.value(), b.accrual.value(), 1e-7);
}

TEST(CdsLegs, DiscountFactorsSharedAcrossContractsFollowTheCurve) {
    // A plain valuation keeps the discount factors it read for the next contract on the same curve; a
    // recorded one reads the curve itself. On a steep log-linear curve, valued in turn with another curve
    // and after its ordinates move in place, the two agree: no contract is served another curve's factors.
    std::vector<std::pair<Date, double>> pillars;
    for (int k = 1; k < 48; ++k) {
        const Date d = kToday.add_days(91 * k).value();
        const double t = (d - kToday) / 365.0;
        pillars.emplace_back(d, std::exp(-(0.01 + 0.004 * t + 0.002 * std::sin(3.0 * t)) * t));
    }
    auto disc = curves::PiecewiseDiscountCurve::from_discount_factors(kToday, pillars, curves::Interpolation::LogLinear)
                    .value();
    const auto other = flat_rate(0.05);
    const auto survival = curves::IsdaSurvivalCurve::create(kToday, std::vector<double>{0.01, 0.02, 0.03},
                                                            {day("2027-06-20"), day("2029-12-20"), day("2036-06-20")})
                              .value();
    std::vector<CdsStatic> book;
    for (std::uint32_t years : {1u, 3u, 5u, 10u}) {
        book.push_back(contract(0.01, years));
        book.push_back(CdsStatic::standard_isda(day("2025-01-17"), "X", "USD", SwapSide::Receiver, years, 1e7, 0.05,
                                                std::nullopt)
                           .value());
    }
    const auto recorded_buyer_pv = [&](const CdsStatic& cds, const curves::YieldCurve& curve) {
        auto pv = with_recording_tape([&](Tape&) { return cds_legs(cds, curve, survival, 0.4).value().buyer_pv().value(); });
        return pv.value();
    };
    const auto check = [&](const curves::YieldCurve& curve) {
        for (const CdsStatic& cds : book) {
            const double plain = cds_legs(cds, curve, survival, 0.4).value().buyer_pv().value();
            EXPECT_NEAR(plain, recorded_buyer_pv(cds, curve), 1e-12 * cds.notional);
        }
    };
    check(disc);
    check(other);
    check(disc);
    const double before = cds_legs(book.back(), disc, survival, 0.4).value().buyer_pv().value();
    disc.set_pillar_log_df(20, disc.log_dfs()[21].value() - 0.05);
    EXPECT_GT(std::fabs(cds_legs(book.back(), disc, survival, 0.4).value().buyer_pv().value() - before), 1.0);
    check(disc);
    // Through a shared handle the curve's nodes and factors are the same ones.
    const curves::SharedCurveHandle handle(std::make_shared<const curves::PiecewiseDiscountCurve>(disc));
    for (const CdsStatic& cds : book) {
        EXPECT_EQ(cds_legs(cds, handle, survival, 0.4).value().buyer_pv().value(),
                  cds_legs(cds, disc, survival, 0.4).value().buyer_pv().value());
    }
}

TEST(CdsMeasures, RecordingsDoNotNest) {
    const auto disc = flat_rate(0.02);
    const auto curve = flat_hazard(0.02);
    auto nested = with_recording_tape([&](Tape&) { return cs01(contract(), disc, curve, 0.4); });
    ASSERT_TRUE(nested);
    ASSERT_FALSE(*nested);
    EXPECT_NE(nested->error().text.find("recordings do not nest"), std::string::npos);
    EXPECT_EQ(cds_npv(contract(), disc, curve, std::nullopt).error().display(),
              "no market recovery given for reference entity X; pass it as market_recovery=, or book the trade with a "
              "fixed recovery");
}

TEST(SurvivalBootstrap, RefusesARecoveryOutsideTheUnitInterval) {
    const auto disc = flat_rate(0.02);
    const std::vector<CdsRateHelper> helpers{CdsRateHelper::spread(kToday, day("2026-06-20"), 0.01).value()};
    EXPECT_EQ(bootstrap_survival_curve(kToday, helpers, disc, 1.0).error().text, "market recovery 1 outside [0, 1)");
}

TEST(CdoTranche, ZeroDefaultProbabilityPaysTheFullWidth) {
    const auto t = CdoTranche::standard(templates::credit::cdx_na_ig(), kToday, 44, SwapSide::Payer, 5, 1e6, 0.03,
                                        0.07, 0.05)
                       .value();
    const auto disc = flat_rate(0.02);
    const auto corr = curves::BaseCorrelationCurve::create({{1.0, 0.3}}).value();
    const TrancheLegs legs = t.decompose(disc, flat_hazard(0.0), 0.4, corr).value();
    EXPECT_EQ(legs.protection.value(), 0.0);
    double annuity = 0.0;
    for_each_counted_period(t.cds, kToday, [&](const PremiumPeriod& p) {
        annuity += p.fraction * disc.discount(p.payment).value();
    });
    EXPECT_NEAR(legs.premium.value(), 0.05 * 1e6 * 0.04 * annuity, 1e-9);
}

}  // namespace
}  // namespace zadezozad::instruments::credit
