#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "statics/time/accrual_compounding.hpp"
#include "cashflows/direction.hpp"
#include "cashflows/fixing_method.hpp"
#include "cashflows/reset_basis.hpp"
#include "cashflows/spread_compounding.hpp"

namespace zadezozad::cashflows {
namespace {

TEST(CouponVocabularies, CodesParseBackToTheirValue) {
    for (Direction d : {Direction::Receive, Direction::Pay}) EXPECT_EQ(parse_direction(code(d)), d);
    for (time::AccrualCompounding c : {time::AccrualCompounding::Simple, time::AccrualCompounding::Compounded,
                                 time::AccrualCompounding::Continuous}) {
        EXPECT_EQ(time::parse_accrual_compounding(code(c)), c);
    }
    for (SpreadCompounding c : {SpreadCompounding::SpreadExclusive, SpreadCompounding::Straight}) {
        EXPECT_EQ(parse_spread_compounding(code(c)), c);
    }
    for (ResetBasis b : {ResetBasis::AccrualStart, ResetBasis::AccrualEnd}) EXPECT_EQ(parse_reset_basis(code(b)), b);
    EXPECT_EQ(code(ResetBasis::AccrualEnd), "end");
    EXPECT_EQ(code(time::AccrualCompounding::Compounded), "Compounded");
}

TEST(CouponVocabularies, SpellingsAreComparedAfterNormalisation) {
    for (std::string_view pay : {"Pay", "PAY", "  p-a_y\t"}) EXPECT_EQ(parse_direction(pay), Direction::Pay) << pay;
    EXPECT_EQ(parse_reset_basis("accrual-start"), ResetBasis::AccrualStart);
    EXPECT_EQ(parse_reset_basis("AccrualStart"), ResetBasis::AccrualStart);
    EXPECT_EQ(parse_reset_basis("ACCRUAL_END"), ResetBasis::AccrualEnd);
    EXPECT_EQ(time::parse_accrual_compounding("compound"), time::AccrualCompounding::Compounded);
    EXPECT_EQ(time::parse_accrual_compounding("COMPOUNDED"), time::AccrualCompounding::Compounded);
    EXPECT_EQ(parse_spread_compounding("spread_exclusive"), SpreadCompounding::SpreadExclusive);
    EXPECT_EQ(sign(Direction::Pay), -1.0);
    EXPECT_EQ(sign(Direction::Receive), 1.0);
}

TEST(CouponVocabularies, RefusalsListEveryAcceptedWordInOrder) {
    struct Case {
        std::string display;
        std::string expected;
    };
    const std::vector<Case> cases{
        {parse_direction("sideways").error().display(),
         R"(unknown direction "sideways"; expected one of: receive, pay)"},
        {parse_direction("recv").error().display(), R"(unknown direction "recv"; expected one of: receive, pay)"},
        {time::parse_accrual_compounding("annual").error().display(),
         R"(unknown accrual compounding "annual"; expected one of: Simple, Compounded, compound, Continuous)"},
        {parse_spread_compounding("").error().display(),
         R"(unknown spread compounding ""; expected one of: SpreadExclusive, Straight)"},
        {parse_reset_basis("mid").error().display(),
         R"(unknown reset basis "mid"; expected one of: start, accrual_start, end, accrual_end)"},
        // A vertical tab is not one of the blanks the normaliser drops.
        {parse_direction("\vpay").error().display(),
         R"(unknown direction "\u{b}pay"; expected one of: receive, pay)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.display, c.expected);
}

TEST(FixingMethodVocabulary, OnlyTheParameterFreeMethodsHaveATextForm) {
    EXPECT_EQ(parse_fixing_method("compound"), FixingMethod(fixing::Compound{}));
    EXPECT_EQ(parse_fixing_method("Average"), FixingMethod(fixing::Average{}));
    EXPECT_EQ(parse_fixing_method("RFR_PAYMENT_DELAY"), FixingMethod(fixing::RfrPaymentDelay{}));
    for (std::string_view text : {"lookback", "ibor", "RfrLookback"}) {
        const auto parsed = parse_fixing_method(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().display(),
                  "unknown fixing method (parameterized variants are constructed, not parsed) \"" + std::string(text) +
                      "\"; expected one of: Compound, Average, RfrPaymentDelay");
    }
}

TEST(FixingMethodVocabulary, ValuesCompareByVariantAndParameters) {
    EXPECT_EQ(FixingMethod(fixing::Ibor{}), FixingMethod(fixing::Ibor{-2, ResetBasis::AccrualStart}));
    EXPECT_NE(FixingMethod(fixing::Ibor{-2, ResetBasis::AccrualStart}),
              FixingMethod(fixing::Ibor{-2, ResetBasis::AccrualEnd}));
    EXPECT_NE(FixingMethod(fixing::RfrLookback{5}), FixingMethod(fixing::RfrObservationShift{5}));
    EXPECT_EQ(family(fixing::RfrObservationShift{2}), "RfrObservationShift");
    EXPECT_EQ(family(fixing::Ibor{}), "Ibor");
    EXPECT_EQ(family(fixing::RfrLockout{}), "RfrLockout");
}

}  // namespace
}  // namespace zadezozad::cashflows
