#include <gtest/gtest.h>

#include "../rate_test_support.hpp"
#include "instruments/rates/swaps/basis_float_leg.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

const std::vector<Date> kDates = dates({"2025-03-14", "2025-09-15", "2026-03-16"});

TEST(BasisFloatLeg, NamesAndCodesOfOneIndexReadOneCurve) {
    const auto by_name = basis_leg_from_name("SOFR", kDates, dcf("ACT/360")).value();
    const auto by_code = basis_leg_from_name("usd-sofr", kDates, dcf("ACT/360")).value();
    EXPECT_EQ(by_name.curve_key(), by_code.curve_key());
    EXPECT_EQ(by_name.curve_key(), overnight("USD-SOFR").fixing_key);
    const auto six = basis_leg_from_name("EUR-EURIBOR-6M", kDates, dcf("ACT/360")).value();
    const auto three = basis_leg_from_name("EUR-EURIBOR-3M", kDates, dcf("ACT/360")).value();
    EXPECT_EQ(six.curve_key(), "EUR-EURIBOR-6M");
    EXPECT_NE(six.curve_key(), three.curve_key());
    EXPECT_TRUE(std::holds_alternative<indices::IborIndex>(six.index()));
    EXPECT_EQ(six.with_curve_key("mine").curve_key(), "mine");
}

TEST(BasisFloatLeg, RefusesTextsThatNameNoSingleFloatingIndex) {
    EXPECT_EQ(basis_leg_from_name("EURIBOR", kDates, dcf("ACT/360")).error().display(),
              "index name \"EURIBOR\" is shared by several indices; name one by its code: EUR-EURIBOR-3M, "
              "EUR-EURIBOR-1M, EUR-EURIBOR-6M");
    EXPECT_EQ(basis_leg_from_name("NO-SUCH", kDates, dcf("ACT/360")).error().display(),
              "index \"NO-SUCH\" is in no registry — pass an index handle through BasisFloatLeg::ibor / ::overnight, "
              "or register the index first");
    const auto cpi = basis_leg_from_name("FR-CPI", kDates, dcf("ACT/360"));
    ASSERT_FALSE(cpi);
    EXPECT_EQ(cpi.error().display(),
              "index \"FR-CPI\" is not a floating rate index, so it cannot carry a tenor basis leg");
}

TEST(BasisFloatLeg, BuildsReceivingLegsAndDatesTheLastPayment) {
    const auto leg = basis_leg_from_name("USD-SOFR", kDates, dcf("ACT/360")).value();
    const auto built = leg.build(1.0).value();
    EXPECT_TRUE(built.is_overnight());
    EXPECT_EQ(built.coupons().items().size(), 2u);
    EXPECT_EQ(leg.last_payment().value(), day("2026-03-16"));
    const auto lagged = leg.with_payment_lag(cashflows::DateLag{calendars::lookup::lookup("USNY").value(), 2,
                                                                time::BusinessDayConvention::Following,
                                                                cashflows::LagUnit::BusinessDays});
    EXPECT_EQ(lagged.last_payment().value(), day("2026-03-18"));
    const auto one_date = BasisFloatLeg::ibor(ibor("EUR-EURIBOR-6M"), dates({"2025-03-14"}), dcf("ACT/360"));
    EXPECT_EQ(one_date.curve_key(), "EUR-EURIBOR-6M");
    EXPECT_EQ(one_date.build(1.0).error().kind, InstrumentError::Kind::Leg);
}

}  // namespace
}  // namespace zadezozad::instruments
