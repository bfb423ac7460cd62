#include <gtest/gtest.h>

#include "statics/bonds/bond_measure.hpp"
#include "statics/bonds/counterparty_type.hpp"
#include "statics/bonds/coupon_type.hpp"
#include "statics/bonds/ex_div_day_type.hpp"
#include "statics/bonds/indexation_style.hpp"
#include "statics/bonds/price_basis.hpp"
#include "statics/bonds/quote_units.hpp"
#include "statics/bonds/seniority.hpp"
#include "statics/bonds/yield_convention.hpp"

namespace zadezozad::bonds {
namespace {

TEST(BondVocabularies, AliasesThroughTheNormaliser) {
    for (const char* text : {"clean price", "Clean_Price", "CLEAN", "CleanGrossCurrentMarketPrice"}) {
        EXPECT_EQ(BondMeasure::from_str(text), BondMeasure::CleanPrice) << text;
    }
    EXPECT_EQ(BondMeasure::from_str("spread"), BondMeasure::CreditSpread);
    EXPECT_EQ(BondMeasure::from_str("credit-spread"), BondMeasure::CreditSpread);
    EXPECT_EQ(BondMeasure::from_str("dirty"), BondMeasure::DirtyPrice);
    for (const char* text : {"bp", "BPS", "Basis Points"}) EXPECT_EQ(QuoteUnits::from_str(text), QuoteUnits::BasisPoints);
    EXPECT_EQ(YieldConvention::from_str("Ust"), YieldConvention::UsStreet);
    EXPECT_EQ(YieldConvention::from_str("us_street"), YieldConvention::UsStreet);
    EXPECT_EQ(YieldConvention::from_str("bund"), YieldConvention::DeGovt);
    EXPECT_EQ(YieldConvention::from_str("GILT"), YieldConvention::UkGilt);
    EXPECT_EQ(Seniority::from_str("sub lower tier 2"), Seniority::SubLowerTier2);
    EXPECT_EQ(CouponType::from_str("floating"), CouponType::Float);
    EXPECT_EQ(CouponType::from_str("FLOAT"), CouponType::Float);
    EXPECT_EQ(CounterpartyType::from_str("corp"), CounterpartyType::Corporate);
    EXPECT_EQ(CounterpartyType::from_str("SOV"), CounterpartyType::Sovereign);
    EXPECT_EQ(IndexationStyle::from_str("capital"), IndexationStyle::CapitalIndexed);
    EXPECT_EQ(PriceBasis::from_str("Dirty"), PriceBasis::Dirty);
}

TEST(BondVocabularies, ErrorsListEveryAcceptedSpelling) {
    EXPECT_EQ(BondMeasure::from_str("price").error().display(),
              "unknown bond measure \"price\"; expected one of: CleanGrossCurrentMarketPrice, cleanprice, clean, "
              "DirtyGrossCurrentMarketPrice, dirtyprice, dirty, Yield, CreditSpread, spread");
    EXPECT_EQ(YieldConvention::from_str("street").error().display(),
              "unknown yield convention \"street\"; expected one of: Default, UsStreet, ust, DeGovt, bund, UkGilt, "
              "gilt");
    EXPECT_EQ(Seniority::from_str("senior").error().display(),
              "unknown seniority \"senior\"; expected one of: SeniorSec, SeniorUnSec, SubTier1, SubTier2, "
              "SubLowerTier2, SubTier3, Other");
    EXPECT_EQ(QuoteUnits::from_str("").error().display(),
              "unknown quote units \"\"; expected one of: PercentOfPar, Amount, BasisPoints, bp, bps");
    EXPECT_EQ(CounterpartyType::from_str("x").error().accepted.size(), 8u);
    EXPECT_EQ(CouponType::from_str("x").error().kind, "coupon type");
    EXPECT_EQ(IndexationStyle::from_str("x").error().kind, "indexation style");
    EXPECT_EQ(PriceBasis::from_str("x").error().kind, "price basis");
}

TEST(BondVocabularies, OrdinalsAndCodes) {
    EXPECT_EQ(BondMeasure(BondMeasure::DirtyPrice).code(), "DirtyGrossCurrentMarketPrice");
    EXPECT_EQ(BondMeasure(BondMeasure::CreditSpread).ordinal(), 3);
    EXPECT_EQ(PriceBasis(PriceBasis::Clean).code(), "clean");
    EXPECT_EQ(Seniority(Seniority::Other).ordinal(), 6);
    EXPECT_EQ(CounterpartyType(CounterpartyType::Ccp).code(), "Ccp");
    // Every code parses back to its member.
    for (std::uint8_t k = 0; k < Seniority::kCount; ++k) {
        const Seniority s(static_cast<Seniority::Kind>(k));
        EXPECT_EQ(Seniority::from_str(s.code()), s);
    }
    for (std::uint8_t k = 0; k < BondMeasure::kCount; ++k) {
        const BondMeasure m(static_cast<BondMeasure::Kind>(k));
        EXPECT_EQ(BondMeasure::from_str(m.code()), m);
    }
}

TEST(BondVocabularies, ExDivDayTypeIsCaseFoldedOnly) {
    EXPECT_EQ(ExDivDayType::from_str("Business"), ExDivDayType::Business);
    EXPECT_EQ(ExDivDayType::from_str("CALENDAR"), ExDivDayType::Calendar);
    for (const char* bad : {" business", "business_days", "", "Calendar "}) {
        const auto got = ExDivDayType::from_str(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_EQ(got.error(), bad);
    }
}

}  // namespace
}  // namespace zadezozad::bonds
