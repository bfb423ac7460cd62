#include <gtest/gtest.h>

#include <variant>

#include "../rate_test_support.hpp"
#include "instruments/rates/swaps/basis_swap.hpp"

namespace zadezozad::instruments {
namespace {

using namespace testing;

const Date kToday = day("2025-03-12");
const std::vector<Date> kQuarters = dates({"2025-03-14", "2025-06-16", "2025-09-15", "2025-12-15", "2026-03-16"});

BasisSwap swap(std::string_view spread, std::string_view base) {
    return BasisSwap::create(spread, base, kQuarters, 1e6, dcf("ACT/360"), kQuarters, dcf("ACT/360")).value();
}

TEST(BasisSwap, SameIndexAndCurvesIsFlatAndItsFairSpreadPricesItFlat) {
    const auto disc = zero_curve(kToday, 0.030, 0.004);
    const auto fwd = zero_curve(kToday, 0.034, 0.006);
    const BasisSwap same = swap("EUR-EURIBOR-3M", "EUR-EURIBOR-3M");
    EXPECT_EQ(same.npv(disc, &fwd, &fwd).value(), 0.0);
    EXPECT_EQ(same.fair_spread(disc, &fwd, &fwd).value().value(), 0.0);

    const BasisSwap basis = swap("EUR-EURIBOR-3M", "EUR-ESTR");
    const double spread = basis.fair_spread(disc, &fwd, nullptr).value().value();
    // The spread times the spread leg's annuity closes the gap between the legs.
    EXPECT_NEAR(basis.npv(disc, &fwd, nullptr).value() + spread * basis.bpv(disc).value() * 1e4, 0.0, 1e-8);
}

TEST(BasisSwap, RefusalsNameTheIndexOrTheSwap) {
    auto unknown = BasisSwap::create("EUR-EURIBOR-3M", "NOPE", kQuarters, 1e6, dcf("ACT/360"), kQuarters,
                                     dcf("ACT/360"));
    ASSERT_FALSE(unknown);
    EXPECT_NE(std::get<BasisLegError>(unknown.error()).display().find("\"NOPE\""), std::string::npos);
    auto shared = BasisSwap::create("EURIBOR", "EUR-ESTR", kQuarters, 1e6, dcf("ACT/360"), kQuarters,
                                    dcf("ACT/360"));
    ASSERT_FALSE(shared);
    EXPECT_NE(std::get<BasisLegError>(shared.error()).display().find("EUR-EURIBOR-6M"), std::string::npos);

    const auto late = zero_curve(day("2027-01-04"), 0.03, 0.0);
    const auto paid = swap("EUR-EURIBOR-3M", "EUR-ESTR").fair_spread(late, nullptr, nullptr);
    ASSERT_FALSE(paid);
    EXPECT_EQ(paid.error().kind, InstrumentError::Kind::ZeroAnnuity);
    EXPECT_EQ(paid.error().subject, "basis swap EUR-EURIBOR-3M vs EUR-ESTR");
}

}  // namespace
}  // namespace zadezozad::instruments
