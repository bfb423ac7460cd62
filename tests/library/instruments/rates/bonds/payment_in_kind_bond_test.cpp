#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../rate_test_support.hpp"
#include "curves/flat_forward_curve.hpp"
#include "instruments/rates/bonds/payment_in_kind_bond.hpp"
#include "market/fixing_store.hpp"

namespace zadezozad::instruments {
namespace {

using testing::day;
using testing::dcf;
using time::Compounding;
using time::Frequency;

bonds::BondStatic pik_static(const char* issue = "2024-01-15", const char* maturity = "2025-01-15",
                             double coupon = 0.10) {
    bonds::BondStatic s;
    s.instrument_id = "PIK1";
    s.currency = "USD";
    s.coupon_rate = coupon;
    s.day_count = dcf("30/360");
    s.payment_frequency = Frequency::SemiAnnual;
    s.issue = day(issue);
    s.maturity = day(maturity);
    s.pays_in_kind = true;
    return s;
}

TEST(PaymentInKindBond, CapitalisesEachCouponIntoTheFace) {
    const PaymentInKindBond bond = PaymentInKindBond::try_from_static(pik_static()).value();
    const auto events = bond.capitalisations();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].date, day("2024-07-15"));
    EXPECT_DOUBLE_EQ(events[0].face_before, 100.0);
    EXPECT_DOUBLE_EQ(events[0].face_after, 105.0);
    EXPECT_DOUBLE_EQ(events[1].face_before, 105.0);
    EXPECT_DOUBLE_EQ(events[1].face_after, 110.25);
    // A(d) is 1 before the first capitalisation and includes one on its own date.
    EXPECT_EQ(bond.accretion_factor(day("2024-07-14")), 1.0);
    EXPECT_DOUBLE_EQ(bond.accretion_factor(day("2024-07-15")), 1.05);
    EXPECT_DOUBLE_EQ(bond.current_face(day("2030-01-01")), 110.25);
}

TEST(PaymentInKindBond, ValueIsTheAccretedTerminalFlowDiscounted) {
    const PaymentInKindBond bond = PaymentInKindBond::try_from_static(pik_static("2024-01-15", "2029-01-15", 0.08)).value();
    const Date reference = day("2025-03-10");
    const curves::FlatForwardCurve curve = curves::FlatForwardCurve::continuous(reference, 0.04).value();
    const market::FixingStore store;
    const market::PricingInputs inputs{std::nullopt, nullptr, curve, nullptr, store};
    // Accreted to the nominal maturity, paid on the next New York business
    // day: 15 January 2029 is Martin Luther King Day.
    const double expected = 100.0 * std::pow(1.04, 10) * curve.discount(day("2029-01-16")).value();
    EXPECT_NEAR(bond.npv_with(inputs).value().value(), expected, 1e-12 * expected);
    // Paid on or before the curve date: nothing left to value.
    const auto on = [&](const char* date) {
        const curves::FlatForwardCurve late = curves::FlatForwardCurve::continuous(day(date), 0.04).value();
        return bond.npv_with({std::nullopt, nullptr, late, nullptr, store}).value().value();
    };
    EXPECT_DOUBLE_EQ(on("2029-01-15"), 100.0 * std::pow(1.04, 10) * std::exp(-0.04 / 365.0));
    EXPECT_EQ(on("2029-01-16"), 0.0);
}

TEST(PaymentInKindBond, BasesAndYieldsRoundTrip) {
    const PaymentInKindBond bond = PaymentInKindBond::try_from_static(pik_static("2024-01-15", "2029-01-15", 0.08)).value();
    const Date settlement = day("2025-03-10");
    const double a = bond.accretion_factor(settlement);
    for (Compounding c : {Compounding::Simple, Compounding::Continuous, Compounding::Compounded}) {
        const double dirty = bond.dirty_price_on_par_face(settlement, c, 0.061).value();
        EXPECT_NEAR(bond.ytm_from_par_face(settlement, c, dirty).value(), 0.061, 1e-12);
        EXPECT_NEAR(
            bond.ytm_from_accreted_face(bond.dirty_price_on_accreted_face(0.061, settlement, c).value(), settlement, c)
                .value(),
            0.061, 1e-12);
        EXPECT_NEAR(bond.clean_price_on_par_face(0.061, settlement, c).value(),
                    bond.clean_price_on_accreted_face(0.061, settlement, c).value() * a, 1e-12);
    }
    // The accreted terminal flow discounted at the yield, each compounding written out.
    const double t = dcf("30/360").year_fraction(settlement, day("2029-01-15"));
    const double terminal = 100.0 * bond.accretion_factor(day("2029-01-15"));
    for (double y : {-0.02, 0.0, 0.061, 0.35}) {
        const std::pair<Compounding, double> cases[] = {{Compounding::Simple, 1.0 / (1.0 + y * t)},
                                                        {Compounding::Continuous, std::exp(-y * t)},
                                                        {Compounding::Compounded, std::pow(1.0 + y / 2.0, -2.0 * t)}};
        for (const auto& [c, df] : cases) {
            EXPECT_NEAR(bond.dirty_price_on_par_face(settlement, c, y).value(), terminal * df, 1e-12 * terminal)
                << y;
        }
    }
    // Yields past minus the compounding frequency, and prices that are not positive, have no answer.
    EXPECT_FALSE(bond.dirty_price_on_par_face(settlement, Compounding::Compounded, -3.0).has_value());
    EXPECT_FALSE(bond.dirty_price_on_par_face(settlement, Compounding::Simple, -1.0).has_value());
    EXPECT_FALSE(bond.ytm_from_par_face(settlement, Compounding::Continuous, -5.0).has_value());
    EXPECT_NEAR(*bond.to_par_basis(*bond.to_accreted_basis(97.5, settlement), settlement), 97.5, 1e-12);
    EXPECT_NEAR(bond.accrued_on_par_face(settlement), bond.accrued_on_accreted_face(settlement) * a, 1e-14);
    // 30/360 from 2025-01-15 to 2025-03-10 is 55 days: 8% x 55/360 per 100.
    EXPECT_NEAR(bond.accrued_on_accreted_face(settlement), 8.0 * 55.0 / 360.0, 1e-12);
    // At or after maturity: no time left.
    EXPECT_EQ(bond.ytm_from_par_face(day("2029-01-15"), Compounding::Compounded, 120.0).value(), 0.0);
    EXPECT_DOUBLE_EQ(bond.dirty_price_on_par_face(day("2030-01-01"), Compounding::Simple, 0.05).value(),
                     100.0 * bond.accretion_factor(day("2029-01-15")));
    EXPECT_EQ(bond.accrued_on_accreted_face(day("2023-01-01")), 0.0);
}

TEST(PaymentInKindBond, RefusesWhatItCannotHonourInOrder) {
    const auto refusal = [](const bonds::BondStatic& s) { return PaymentInKindBond::try_from_static(s).error().display(); };
    bonds::BondStatic cash = pik_static();
    cash.pays_in_kind = false;
    EXPECT_NE(refusal(cash).find("cash-coupon static routed to the PIK materialiser"), std::string::npos);
    bonds::BondStatic both = pik_static();
    both.credit_entity = "ACME";
    both.call_put_schedule.push_back({bonds::CallabilityType::Call, day("2024-07-15"), bonds::CleanPrice{100.0}});
    EXPECT_EQ(refusal(both),
              "bond PIK1: the static declares payment-in-kind with a credit entity (the defaulted claim is the "
              "accreted face, which recovery cannot yet express), which the pricing layer does not implement — "
              "refusing rather than pricing the cash-coupon instrument in its place. The declaration itself remains "
              "valid data and round-trips; wiring the capability is a separate change");
    both.credit_entity.reset();
    EXPECT_NE(refusal(both).find("payment-in-kind with a call/put schedule"), std::string::npos);
}

}  // namespace
}  // namespace zadezozad::instruments
