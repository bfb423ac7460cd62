/*
 * Checks a bond helper from two sides: the curve sensitivities of the yield it implies, and which
 * quotes it turns into yields or refuses. Static data and a quote go into create(), and the helper
 * then answers implied_quote() for a curve handed over by pointer. The first test sets derivatives
 * recorded on a tape against bumped zero curves; the second pins unit conversion, error text and
 * the NaN result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../instruments/rates/rate_test_support.hpp"
#include "calibration/bond_helper.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"

namespace zadezozad::calibration {
namespace {

using instruments::testing::day;

bonds::BondStatic treasury(const char* issue, const char* maturity, double coupon) {
    bonds::BondStatic s;
    s.instrument_id = "UST";
    s.currency = "USD";
    s.coupon_rate = coupon;
    s.day_count = instruments::testing::dcf("ACT/ACT.ICMA");
    s.payment_frequency = time::Frequency::SemiAnnual;
    s.issue = day(issue);
    s.maturity = day(maturity);
    s.calc_type = 1;
    s.settlement_days = 1;
    return s;
}

TEST(BondHelper, ImpliedYieldRiskIsPriceRiskOverTheSlope) {
    const Date reference = day("2026-03-16");
    const auto helper =
        BondHelper::create(reference, treasury("2025-02-15", "2033-02-15", 0.0425),
                           bonds::BondQuote{99.5, bonds::BondMeasure::CleanPrice, bonds::QuoteUnits::PercentOfPar})
            .value();
    const auto zeros = instruments::testing::zero_pillars(reference, 0.035, 0.01, 14);
    auto implied = [&](const curves::PiecewiseDiscountCurve& curve) {
        curves::HelperCurves curves;
        curves.discount = &curve;
        return helper.implied_quote(curves);
    };
    // The bisection stops on a bracket of 1e-12, too coarse for a bump of
    // 1e-6: the bumped yields are polished by Newton steps to full precision.
    auto precise = [&](const curves::PiecewiseDiscountCurve& curve) {
        // Solves price(y) = dirty, where dirty comes off the same curve and both sides are per 100
        // at the settlement date; mixing dates would move the root.
        const instruments::FixedRateBond& bond = helper.bond();
        const Date settlement = bond.settlement_date(reference).value();
        const double dirty = bond.dirty_per_100_on(curve, nullptr, settlement).value();
        const auto& flows = *bond.future_flows_per_100(settlement);
        double y = implied(curve).value();
        for (int i = 0; i < 4; ++i) {
            // The 2.0 compounding periods a year have to agree with the SemiAnnual frequency set
            // in treasury().
            const double price = instruments::bond_functions::price_at(flows, y, time::Compounding::Compounded, 2.0);
            // The slope is negative, so a price 0.06 too high with a slope of -600 raises y by
            // 0.0001.
            y -= (price - dirty) / instruments::bond_functions::moments(bond, settlement, time::Compounding::Compounded,
                                                                        y)
                                       .first;
        }
        return y;
    };
    // The tape takes no differences, so it can use the plain implied quote; in a bump, an error of
    // 1e-12 over 1e-6 would become 1e-6 in the delta.
    instruments::testing::expect_rows_match(instruments::testing::recorded_zero_deltas(reference, zeros, implied),
                                            instruments::testing::bumped_zero_deltas(reference, zeros, precise));
}

TEST(BondHelper, QuotesBecomeStreetYieldsAndRefusalsNameTheProblem) {
    const Date reference = day("2026-03-16");
    const auto bond = treasury("2025-02-15", "2033-02-15", 0.0425);
    using M = bonds::BondMeasure;
    using U = bonds::QuoteUnits;
    // 450 basis points are stored as the decimal 450 / 10,000 = 0.045.
    EXPECT_DOUBLE_EQ(BondHelper::create(reference, bond, {450, M::Yield, U::BasisPoints}).value().quote().value(),
                     0.045);
    const auto refused = BondHelper::create(reference, bond, {450, M::Yield, U::PercentOfPar});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "unsupported quote: measure Yield in units PercentOfPar");
    // The reference date lies after the 2033-02-15 maturity, so creation itself fails.
    EXPECT_FALSE(BondHelper::create(day("2033-03-01"), bond, {99.0, M::CleanPrice, U::PercentOfPar}).has_value());
    // On a curve whose price no street yield reaches, the implied quote is not a number.
    const auto helper = BondHelper::create(reference, bond, {99.0, M::CleanPrice, U::PercentOfPar}).value();
    const auto crushed = instruments::testing::zero_curve(reference, -3.0, 0.0);
    curves::HelperCurves curves;
    curves.discount = &crushed;
    // The call still succeeds and carries NaN as its value, so callers have to test the number as
    // well as the result.
    EXPECT_TRUE(std::isnan(helper.implied_quote(curves).value()));
}

}  // namespace
}  // namespace zadezozad::calibration
